// A picture as tavlo-convert holds it: 8-bit red, green, blue per pixel, or
// palette indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace convert {

struct RgbImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3 bytes, row after row
  // Or, for a palette picture, one index a pixel into palette (RGB triples).
  std::vector<uint8_t> indices{};
  std::vector<uint8_t> palette{};
};

}  // namespace convert
