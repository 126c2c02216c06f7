// How a picture's header makes the viewer read each colour of the pixel
// stream: a palette index, a packed 3-3-2 byte, or a cached direct colour
// whose components come in an order set by the ID and the depth.
#pragma once

#include <cstdint>

namespace pic_encoder {

enum class ColourKind {
  palette,     // depth bits of index, no cache
  packed_332,  // 8 bits: green 3, red 3, blue 2, no cache
  cached,      // cache flag, then a 7-bit slot or a new colour
};

enum class ComponentOrder {
  green_red_blue,
  red_green_blue,      // IDs whose low three bits are 3
  green_gap_red_blue,  // IDs whose low three bits are 1, depth 16: one bit dropped after green
};

struct ColourForm {
  ColourKind kind = ColourKind::cached;
  unsigned depth = 15;          // the low byte of the header's depth field
  unsigned component_bits = 5;  // depth / 3
  ComponentOrder order = ComponentOrder::green_red_blue;
  unsigned bits_before = 0;  // dropped ahead of the components
  unsigned bits_after = 0;   // dropped after them (depths that are no multiple of 3)
};

// The header carries a palette: type 0 below depth 15 (two bytes per entry),
// or ID 15 at depth 8 or less (the extended header's components).
bool has_plain_palette(uint8_t mode, uint8_t id, uint16_t depth);
bool has_extended_palette(uint8_t id, uint16_t depth);

ColourForm colour_form(uint8_t mode, uint8_t id, uint16_t depth);

}  // namespace pic_encoder
