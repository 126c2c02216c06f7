// Line colour conversion: screen lines turned into palette indexes (nearest,
// 2 x 2 dither, per-colour error carry), and direct-colour pixel packing.
#pragma once

#include <cstdint>

namespace tavlo {

struct OutputLine {
  uint16_t words[2048];  // filled by scale_line, at most 1024 used
  uint8_t bytes[2048];   // palette indexes written by convert_line
};
extern OutputLine output_line;

uint16_t pack_direct_pixel(unsigned red, unsigned green, unsigned blue);
void convert_line(int count);
uint8_t nearest_palette_index(uint16_t colour);

}  // namespace tavlo
