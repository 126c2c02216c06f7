// PNG files in and out, through libspng.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "encoder/image.h"

namespace pic_encoder {

struct PngError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Any PNG of 8 bits or fewer per sample (grey, RGB, palette, with or without
// alpha, which is dropped), as 8-bit RGB. Pictures larger than the limits
// are refused before they are decoded.
Image read_png(const std::filesystem::path& path, int max_width, int max_height);

void write_png(const std::filesystem::path& path, const Image& image);

}  // namespace pic_encoder
