// A completed line of cells as 8-bit RGB, three bytes a pixel. On x86-64
// with GCC a second build works sixteen pixels at a time with AVX2,
// chosen at run time like the fast decoding loop; everywhere else, and as
// the reference the tests compare it with, one table load a pixel.
#pragma once

#include <cstdint>

#include "pic/header.h"

namespace tavlo::pic {

// Every 15-bit colour as the 4 bytes of a pixel, so a pixel costs one load
// and one store: red, green and blue at the byte offsets given, `fourth` in
// the other byte.
struct ColourTable {
  uint32_t word[32768];
  ColourTable(int red, int green, int blue, uint8_t fourth);
};

// Writes `width` (at least 1) pixels to out and nothing past them.
void write_rgb8_row(const PixelWord* line, int width, unsigned char* out);
void write_rgb8_row_plain(const PixelWord* line, int width, unsigned char* out);

}  // namespace tavlo::pic
