#include "convert/png_writer.h"

namespace convert {

bool encode_png(const RgbImage& image, const PngFacts& facts, std::vector<uint8_t>& png,
                std::string& error) {
  png::Image picture;
  picture.width = static_cast<uint32_t>(image.width);
  picture.height = static_cast<uint32_t>(image.height);
  if (image.indices.empty()) {
    picture.rgb = image.rgb.data();
  } else {
    picture.indices = image.indices.data();
    picture.palette = image.palette.data();
    picture.palette_size = static_cast<unsigned>(image.palette.size() / 3);
  }
  if (facts.five_bit) picture.significant_bits = 5;
  // Pixels per unit on each axis: a pixel twice as wide has half as many.
  picture.pixels_per_unit_x = facts.aspect_y;
  picture.pixels_per_unit_y = facts.aspect_x;
  picture.texts = facts.texts;
  if (png::encode(picture, facts.compression, png, error)) return true;
  error = "cannot make the PNG: " + error;
  return false;
}

}  // namespace convert
