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

// Where the three fields of a direct-colour pixel go, read from the settings
// once per line. A field at bit 16 or above leaves nothing in 16 bits, so each
// shift stops at 16.
struct FieldShifts {
  unsigned red = 0;
  unsigned green = 0;
  unsigned blue = 0;
};
FieldShifts field_shifts();

// 5-bit components shifted to their fields, unmasked: overlapping fields OR
// their bits, and bits moved past bit 15 are lost.
inline uint16_t pack_direct_pixel(const FieldShifts& at, unsigned red, unsigned green,
                                  unsigned blue) {
  return static_cast<uint16_t>(red << at.red | green << at.green | blue << at.blue);
}
void convert_line(int count);
uint8_t nearest_palette_index(uint16_t colour);

}  // namespace tavlo
