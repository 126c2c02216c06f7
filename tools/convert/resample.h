// Resampling by area: each new pixel is the average of the part of the
// picture it covers, each old pixel weighted by how much of it is covered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/rgb_image.h"

namespace convert {

struct Size {
  std::size_t width = 0;
  std::size_t height = 0;
  bool operator==(const Size&) const = default;
};

// The size a picture of pixels aspect_x wide to aspect_y high takes with
// square pixels (widened or narrowed, its height kept), then, for fit not 0,
// shrunk to fit into fit x fit (never enlarged for it); at least 1 x 1.
Size square_size(Size stored, uint32_t aspect_x, uint32_t aspect_y, std::size_t fit);

RgbImage resample(const RgbImage& source, Size size);

}  // namespace convert
