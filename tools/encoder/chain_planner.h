// Where the encoder lays chains. A chain carries the colour of the pixel
// where a run ends down the following lines; a run that meets a chained
// pixel takes over its colour, so a chain spares a colour change on every
// line where it lands on a pixel that starts a stretch of its colour.
//
// Chains never share a pixel: two chains through one pixel would OR their
// codes into one nibble, and two landing on one pixel would leave it to the
// order of propagation. Steps stay within the picture's width and end at
// its last line.
#pragma once

#include <cstdint>
#include <vector>

namespace pic_encoder {

class ChainPlanner {
 public:
  // `colours` are the picture's target colours, line after line;
  // `change_bits` is about what one colour change costs in the stream.
  ChainPlanner(int width, int height, const std::vector<uint16_t>& colours, int change_bits);

  // The steps of a chain from (x, y) that is worth its bits, its pixels
  // then taken; empty when none is.
  std::vector<int> plan(int x, int y);

 private:
  std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width_) + x; }
  // The pixel starts a stretch of its colour: without a chain it would need
  // a colour change.
  bool starts_stretch(int x, int y) const;

  int width_;
  int height_;
  const std::vector<uint16_t>& colours_;
  int change_bits_;
  std::vector<bool> taken_;
};

}  // namespace pic_encoder
