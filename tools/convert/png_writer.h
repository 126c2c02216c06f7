// Writing the PNG of a converted picture.
#pragma once

#include <cstdint>
#include <filesystem>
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

// On an interrupt, a hang-up or a termination, the temporary files being
// written are removed before the program ends as the signal ends it.
void remove_temporaries_on_signals();

// Writes the PNG under a temporary name in the same folder, then renames it
// to path, so no partial PNG is ever left at path. False with the reason.
bool write_png_file(const std::filesystem::path& path, const RgbImage& image, const PngFacts& facts,
                    std::string& error);

}  // namespace convert
