/*
 * Derives the layout of one stream colour from three header fields, for the encoder and the reader
 * alike, so both agree on every bit. The order of the tests matters: a palette goes before packed
 * 3-3-2, and that before the ID's component order.
 */
#include "encoder/colour_form.h"

namespace pic_encoder {

bool has_plain_palette(uint8_t mode, uint8_t id, uint16_t depth) {
  return mode == 0 && id == 0 && (depth & 0xFF) < 15;
}

bool has_extended_palette(uint8_t id, uint16_t depth) { return id == 15 && (depth & 0xFF) <= 8; }

ColourForm colour_form(uint8_t mode, uint8_t id, uint16_t depth) {
  ColourForm form;
  form.depth = depth & 0xFF;  // the viewer keeps only the low byte
  form.component_bits = form.depth / 3;
  if (has_plain_palette(mode, id, depth) || has_extended_palette(id, depth)) {
    form.kind = ColourKind::palette;
  } else if (form.depth == 8) {
    form.kind = ColourKind::packed_332;
  } else if ((id & 7) == 3) {
    form.order = ComponentOrder::red_green_blue;
    form.bits_before = form.depth == 16 ? 1 : 0;
  } else if ((id & 7) == 1 && form.depth == 16) {
    form.order = ComponentOrder::green_gap_red_blue;
  } else {
    form.bits_after = form.depth % 3 != 0 ? 1 : 0;
  }
  return form;
}

}  // namespace pic_encoder
