// Scaling and anti-aliasing: picture lines to screen lines, by stepping or by
// area-weighted means.
#pragma once

#include <cstdint>

namespace tavlo {

// Entry i x 64 + j = i x j, for a 5-bit component i and a weight j. Blending
// no longer reads it: its products are worked out three at a time in lanes.
extern uint16_t ProductTable[32 * 64];
void build_product_table();

// One entry per picture pixel: a PixelWord without blending; three pre-shifted
// components (red, green, blue, each value << 6) with blending. Blending along
// the line reads each pixel's components as one 8-byte word, and up to seven
// pixels past the last one with a weight of 0: the entries past 768 are there
// for those reads.
struct BlendLine {
  uint16_t pixels[768];
  uint16_t components[768 + 8][3];
};
extern BlendLine blend_line;

// The per-picture state: the blending flag and the vertical stepping.
struct VerticalScaling {
  bool blending = false;
  uint16_t next_source_line = 0;
  int16_t a = 0;
  int16_t b = 0;
};
extern VerticalScaling vertical_scaling;
void start_picture_scaling(bool blending);  // from the Y ratio in use

// x / d for every 16-bit x and d >= 1 by one multiplication: with
// m = ceil(2^32 / d) = (2^32 + e) / d, e < d, and x = q d + r, x m / 2^32 is
// q + (r + x e / 2^32) / d, where x e < 2^32 keeps the fraction below 1.
// Blending divides every sum by a ratio term; its tables of quotients are
// made with this rule.
struct TermDivisor {
  uint64_t reciprocal;
  explicit TermDivisor(uint16_t d) : reciprocal(((uint64_t{1} << 32) + d - 1) / d) {}
  uint16_t divide(uint16_t x) const { return static_cast<uint16_t>(x * reciprocal >> 32); }
};

bool next_screen_line(int line);
int scale_line();

}  // namespace tavlo
