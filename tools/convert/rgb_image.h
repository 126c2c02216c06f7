// A picture as tavlo-convert holds it: 8-bit red, green, blue per pixel, or
// palette indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/png_encoder.h"

namespace convert {

struct RgbImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3 bytes, row after row
  // Or the pixels in rows as the PNG stores them, which its encoder filters
  // in place: RGB, or for a palette picture one index a pixel into palette
  // (RGB triples).
  png::Rows rows{};
  std::vector<uint8_t> palette{};
};

}  // namespace convert
