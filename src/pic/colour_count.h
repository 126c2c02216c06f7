// Counting the colours of pictures, for a palette made from them: a pixel
// count per 15-bit colour and a mark for each colour read from the stream.
#pragma once

#include <cstdint>

#include "pic/header.h"

namespace tavlo::pic {

constexpr uint16_t colour_marked = 0xFFFF;

// Counts saturate: past 65535 a count cycles through 65280..65535 and never
// falls back to a small value.
inline void count_cell(uint16_t* counts, PixelWord word) {
  uint16_t& count = counts[cell_colour(word)];
  if (++count == 0) count = 0xFF00;
}

// Marks a colour the first time it is seen; true then.
inline bool mark_colour(uint16_t* marks, uint16_t colour) {
  if (marks[colour] != 0) return false;
  marks[colour] = colour_marked;
  return true;
}

// A consumer part (decode_loop.h) that counts every stored cell and marks
// every colour read; the caller adds line_done.
struct ColourCounting {
  uint16_t* counts;
  uint16_t* marks;
  uint16_t marked = 0;  // colours marked for the first time
  void stored(PixelWord word) { count_cell(counts, word); }
  void colour_read(PixelWord word) {
    if (mark_colour(marks, cell_colour(word))) ++marked;
  }
};

}  // namespace tavlo::pic
