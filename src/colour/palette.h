// Palette setup: the set's 256-colour palette (fixed 3-3-2, OS/2 or
// optimised), programmed into the DAC, and the colour tables made ready for
// line conversion.
#pragma once

#include <cstdint>

#include "colour/colour_tables.h"

namespace tavlo {

struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// 5-bit intensities once set up; the OS/2 palette in 8-bit values at start.
extern PaletteEntry Palette[256];
extern uint16_t PaletteSize;
void reset_palette();  // program start: the OS/2 palette in 8-bit values

// n: the set number (0 for the first set shown); negative only reloads.
void setup_palette(int n);
void mark_picture_palette();

// A colour that occurs in the set is marked the first time it is seen, and
// PaletteSize counts it then: the pre-load pass and picture palettes alike.
inline void mark_colour(uint16_t colour) {
  if (pic::mark_colour(ColourMarks, colour)) ++PaletteSize;
}

}  // namespace tavlo
