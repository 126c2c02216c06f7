// The PNG of a converted picture, made in memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "convert/rgb_image.h"
#include "png/png_encoder.h"

namespace convert {

struct PngFacts {
  bool five_bit = false;  // every channel widened from 5 bits: an sBIT of 5, 5, 5
  // The pixel's width to its height, for pHYs (1:1 is square pixels).
  uint32_t aspect_x = 1;
  uint32_t aspect_y = 1;
  std::vector<std::pair<std::string, std::string>> texts;  // iTXt: keyword, UTF-8 text
  png::Settings compression = png::fast_settings;          // how hard to compress (--small)
};

// The PNG's bytes, or false with the reason. Pixels in image.rows are lost.
bool encode_png(RgbImage& image, const PngFacts& facts, std::vector<uint8_t>& png,
                std::string& error);

}  // namespace convert
