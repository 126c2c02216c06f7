// The two per-set colour tables, indexed by a 15-bit colour: pixel counts and
// marks while the set is pre-loaded, palette indexes and per-colour marks or
// error-diffusion targets while it is shown. Held for one set, 256-colour
// modes only.
#pragma once

#include <cstdint>

namespace tavlo {

constexpr uint16_t lookup_unresolved = 512;

extern uint16_t* ColourLookup;  // 32768 entries
extern uint16_t* ColourMarks;   // 32768 entries

bool allocate_colour_lookup();  // zero-filled; false when memory is short
bool allocate_colour_marks();
void release_colour_tables();   // whichever is held

}  // namespace tavlo
