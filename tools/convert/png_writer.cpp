#include "convert/png_writer.h"

namespace convert {

bool encode_png(RgbImage& image, const PngFacts& facts, std::vector<uint8_t>& png,
                std::string& error) {
  png::Image picture;
  picture.width = static_cast<uint32_t>(image.width);
  picture.height = static_cast<uint32_t>(image.height);
  picture.rgb = image.rgb.data();  // when the pixels are not in rows
  if (!image.palette.empty()) {
    picture.palette = image.palette.data();
    picture.palette_size = static_cast<unsigned>(image.palette.size() / 3);
  }
  if (facts.five_bit) picture.significant_bits = 5;
  // Pixels per unit on each axis: a pixel twice as wide has half as many.
  picture.pixels_per_unit_x = facts.aspect_y;
  picture.pixels_per_unit_y = facts.aspect_x;
  picture.texts = facts.texts;
  const bool made = image.rows.data.empty()
                        ? png::encode(picture, facts.compression, png, error)
                        : png::encode(picture, image.rows, facts.compression, png, error);
  if (made) return true;
  error = "cannot make the PNG: " + error;
  return false;
}

}  // namespace convert
