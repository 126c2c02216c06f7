// One picture to its PNG's bytes, in memory: decoded row by row, resampled
// for a thumbnail or square pixels, and encoded. What it will cost is known
// from the header before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/resample.h"
#include "tavlo/pic.h"

namespace convert {

// Pictures over this many pixels are refused before they are decoded: a few
// bytes of runs can stand for a picture of any size.
constexpr uint64_t max_pixels = uint64_t{1} << 26;

// False with "W x H is over the size limit" for a picture over max_pixels.
inline bool within_size_limit(uint64_t width, uint64_t height, std::string& error) {
  if (width * height <= max_pixels) return true;
  error = std::to_string(width) + " x " + std::to_string(height) + " is over the size limit";
  return false;
}

// A decoder of the library's, freed when it goes.
struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};
using Pic = std::unique_ptr<tavlo_pic, PicFree>;

struct PictureSettings {
  int thumbnail_size = 0;  // fitted into this square; 0 for the stored size
  bool aspect = false;     // square pixels
  bool partial = false;    // a decode that fails: the rows that decoded, the rest black
  bool small = false;      // compress harder (--small)
};

struct PicturePlan {
  Size stored, out;
  bool resampled = false;
  bool indexed = false;  // a palette picture kept at its size: written with its own palette
  bool square = false;   // the PNG says its pixels are square
  uint64_t memory = 0;   // the most bytes the picture's PNG holds at once
};

PicturePlan plan_picture(const tavlo_pic_info& info, const PictureSettings& settings);

struct PictureResult {
  std::vector<uint8_t> png;  // empty when there is nothing to write
  int decode_error = 0;      // the library's code when the decode failed
  uint32_t rows = 0;         // the whole rows that decoded, from the top
  std::string error;         // the PNG could not be made
};

// Decodes the picture whose header ctx has read. Throws std::bad_alloc.
// Given ctx's owner, frees ctx once the rows are in, so that the encoding,
// when a picture holds the most, has the decoder's memory too (info's
// comment and message go with it).
PictureResult picture_png(tavlo_pic* ctx, const tavlo_pic_info& info, const PicturePlan& plan,
                          const PictureSettings& settings, Pic* owner = nullptr);

}  // namespace convert
