// Resampling by area: each new pixel is the average of the part of the
// picture it covers, each old pixel weighted by how much of it is covered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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

// One new pixel along an axis: the old pixels from first, each with its weight.
struct Span {
  std::size_t first = 0;
  std::vector<uint64_t> weights;
};

// Takes the picture row by row, top first, and holds only the sums of the
// new rows that the current old row falls in (and the new picture, unless
// each new row is given a place of its own), so that its memory is bounded
// by the new size, not the old one.
class Resampler {
 public:
  // Where new row y goes (to.width x 3 bytes), asked for once it is whole;
  // it may throw std::bad_alloc.
  using RowPlace = std::function<uint8_t*(std::size_t y)>;

  explicit Resampler(Size from, Size to, RowPlace place = {});
  void add_row(const uint8_t* rgb);                    // from.width x 3 bytes
  std::size_t rows_done() const { return next_new_; }  // new rows written, from the top
  RgbImage& image() { return out_; }  // without a place: whole once every old row is added

  // The bytes a resampler from one size to another holds.
  static uint64_t memory(Size from, Size to);

 private:
  uint64_t* sums(std::size_t new_row) { return &sums_[(new_row % rows_open_) * to_.width * 3]; }

  Size from_, to_;
  std::vector<Span> across_, down_;
  std::size_t rows_open_;      // new rows one old row can fall in, at most
  std::vector<uint64_t> row_;  // the current old row resampled across
  std::vector<uint64_t> sums_;
  std::size_t next_old_ = 0, next_new_ = 0;
  RowPlace place_;
  RgbImage out_;
};

// A whole picture at once, through a Resampler.
RgbImage resample(const RgbImage& source, Size size);

}  // namespace convert
