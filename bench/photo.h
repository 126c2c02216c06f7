// A photo-like picture for the benchmarks: smooth gradients plus noise.
#pragma once

#include <random>

#include "encoder/image.h"

// Fills a packed RGB image with three ramps, red across, green down and blue along the diagonals,
// plus Gaussian noise from one fixed-seed generator, so runs of the same build get the same
// picture.
inline pic_encoder::Image photo_like(int width, int height) {
  pic_encoder::Image image{width, height, {}};
  image.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 6.0);
  uint8_t* p = image.rgb.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double r = 40 + 180.0 * x / width;
      const double g = 60 + 150.0 * y / height;
      // The remainder keeps the sign of x - y, so blue can run from about -21.6 to 177.6 before
      // noise.
      const double b = 128 + 100.0 * ((x - y) % 256) / 256.0 - 50.0;
      for (const double channel : {r, g, b}) {
        const double v = channel + noise(random);
        *p++ = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return image;
}
