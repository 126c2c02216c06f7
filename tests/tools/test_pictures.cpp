/*
 * Draws test pictures from formulas over the pixel's position, with no random source, so each run
 * encodes the same bytes. draw() turns a formula into an image, and busy() and stripes() are
 * formulas passed to it. truncated() computes the colours to expect from such an image, and
 * header_forms() supplies the options to encode it with.
 */
#include "tools/test_pictures.h"

namespace test_pictures {

pic_encoder::Image draw(int width, int height, const std::function<uint32_t(int, int)>& rgb) {
  pic_encoder::Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = rgb(x, y);
      image.rgb.push_back(uint8_t(c >> 16));
      image.rgb.push_back(uint8_t(c >> 8));
      image.rgb.push_back(uint8_t(c));
    }
  return image;
}

std::vector<uint16_t> truncated(const pic_encoder::Image& image) {
  std::vector<uint16_t> out;
  // Takes three bytes at a time, so the size must be a multiple of 3. 0x40C0F0 gives red 8, green
  // 24 and blue 30, packed as 0x611E.
  for (std::size_t i = 0; i < image.rgb.size(); i += 3)
    out.push_back(
        uint16_t((image.rgb[i + 1] >> 3) << 10 | (image.rgb[i] >> 3) << 5 | image.rgb[i + 2] >> 3));
  return out;
}

pic_encoder::Image busy(int width, int height) {
  return draw(width, height, [](int x, int y) -> uint32_t {
    if ((x / 7 + y / 5) % 3 == 0) return 0x102030u + uint32_t(x % 37) * 0x060000u;
    if (x * 3 + y < 60) return 0;
    // Unsigned products wrap on overflow by definition, so the noise is the same on each machine.
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    return (y % 16 < 8) ? 0x40C0F0u : h & 0xFFFFFFu;
  });
}

pic_encoder::Image stripes(int width, int height) {
  return draw(width, height, [](int x, int y) {
    // A zigzag: one pixel sideways per line, turning every 20 lines.
    const int shift = y % 40 < 20 ? y % 40 : 40 - y % 40;
    // Stripes are 10 pixels wide and repeat after 240. Red rises by 10 a stripe, more than the 8
    // lost in truncation, so all 24 colours stay distinct.
    return uint32_t((x + shift) / 10 % 24) * 0x0A0703u;
  });
}

const std::vector<HeaderForm>& header_forms() {
  static const std::vector<HeaderForm> forms = {
      {"type 0 depth 15", {}},
      {"mode 3 depth 15", {.mode = 3}},
      {"type 0 depth 16", {.depth = 16}},
      {"depth 16, ID low bits 1", {.id = 9, .depth = 16}},
      {"depth 16, ID low bits 3", {.id = 3, .depth = 16}},
      {"depth 16, ID low bits 6", {.id = 6, .depth = 16}},
      {"depth 24", {.mode = 1, .depth = 24}},
      {"ID 15 depth 15 at 300", {.id = 15, .depth = 15, .position_x = 300}},
      {"ID 15 depth 16 at 0", {.id = 15, .depth = 16}},
      {"type 0 palette depth 1", {.depth = 1}},
      {"type 0 palette depth 4", {.depth = 4}},
      {"type 0 palette depth 8", {.depth = 8}},
      {"ID 15 palette depth 8, 5-bit", {.id = 15, .depth = 8, .position_x = 17}},
      {"ID 15 palette depth 4, 8-bit", {.id = 15, .depth = 4, .component_bits = 8}},
      {"ID 15 palette depth 3, 3-bit", {.id = 15, .depth = 3, .component_bits = 3}},
      {"comment", {.comment = "/MM/XSS/:made by the test"}},
  };
  return forms;
}

}  // namespace test_pictures
