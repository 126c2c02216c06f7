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
  for (std::size_t i = 0; i < image.rgb.size(); i += 3)
    out.push_back(
        uint16_t((image.rgb[i + 1] >> 3) << 10 | (image.rgb[i] >> 3) << 5 | image.rgb[i + 2] >> 3));
  return out;
}

pic_encoder::Image busy(int width, int height) {
  return draw(width, height, [](int x, int y) -> uint32_t {
    if ((x / 7 + y / 5) % 3 == 0) return 0x102030u + uint32_t(x % 37) * 0x060000u;
    if (x * 3 + y < 60) return 0;
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    return (y % 16 < 8) ? 0x40C0F0u : h & 0xFFFFFFu;
  });
}

pic_encoder::Image stripes(int width, int height) {
  return draw(width, height, [](int x, int y) {
    // A zigzag: one pixel sideways per line, turning every 20 lines.
    const int shift = y % 40 < 20 ? y % 40 : 40 - y % 40;
    return uint32_t((x + shift) / 10 % 24) * 0x0A0703u;
  });
}

}  // namespace test_pictures
