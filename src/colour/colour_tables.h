// The two per-set colour tables, indexed by a 15-bit colour: pixel counts and
// marks while the set is pre-loaded, palette indexes and per-colour marks or
// error-diffusion targets while it is shown. Held for one set, 256-colour
// modes only.
#pragma once

#include <cstdint>

#include "pic/colour_count.h"

namespace tavlo {

constexpr uint16_t lookup_unresolved = 512;
constexpr int colour_count = 32768;         // entries of each table: every 15-bit colour
constexpr uint16_t colour_marked = pic::colour_marked;  // ColourMarks: the colour occurs / is chosen

// The channels of a 15-bit colour: green in bits 14-10, red 9-5, blue 4-0.
constexpr int colour_red(unsigned c) { return static_cast<int>((c >> 5) & 31); }
constexpr int colour_green(unsigned c) { return static_cast<int>((c >> 10) & 31); }
constexpr int colour_blue(unsigned c) { return static_cast<int>(c & 31); }
using pic::make_colour;

extern uint16_t* ColourLookup;  // colour_count entries
extern uint16_t* ColourMarks;   // colour_count entries

bool allocate_colour_lookup();  // zero-filled; false when memory is short
bool allocate_colour_marks();
void release_colour_tables();  // whichever is held

// Every ColourLookup entry set to value.
void fill_colour_lookup(uint16_t value);
// Every ColourMarks entry c set to c: each colour's error-diffusion target
// starts at the colour itself.
void set_identity_marks();

}  // namespace tavlo
