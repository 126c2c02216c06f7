// A picture as the encoder takes it: 8-bit red, green, blue per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace pic_encoder {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3 bytes, line after line

  // The pixel's colour with each channel cut to 5 bits, as the viewer holds
  // it: green 14-10, red 9-5, blue 4-0.
  uint16_t colour(int x, int y) const {
    const uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    return static_cast<uint16_t>((p[1] >> 3) << 10 | (p[0] >> 3) << 5 | p[2] >> 3);
  }
};

}  // namespace pic_encoder
