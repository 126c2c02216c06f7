// Line emission: screen lines written into video memory through the 64 KiB
// window with bank switching (or through the BIOS), chains carried down, and
// the keyboard polled after every picture line.
#pragma once

#include <cstdint>

namespace tavlo {

struct EmitPosition {
  int16_t screen_row = 0;
  uint16_t bank = 0;
  uint16_t line_offset = 0;
};
extern EmitPosition emit_position;
void reset_emit_position();

int emit_line(int line);
void select_bank(uint16_t bank);
void clear_screen();

}  // namespace tavlo
