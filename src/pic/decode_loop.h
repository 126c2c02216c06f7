// The one decoding loop behind both passes over a picture: the display pass
// (decode_picture) and the pre-load pass (preload_picture) read every file
// identically and differ only in what happens to a stored cell, to a colour
// read from the stream, and at the end of a line.
#pragma once

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "pic/decoder.h"
#include "pic/preload.h"
#include "screen/emit.h"

namespace tavlo {

struct DisplayPass {
  static int line_done(int line) { return emit_line(line); }
  static void stored(PixelWord) {}
  static void colour_read(PixelWord) {}
};

struct PreloadPass {
  static int line_done(int line) { return preload_line_step(line); }
  // Pixel counts saturate: past 65535 a count cycles through 65280..65535 and
  // never falls back to a small value.
  static void stored(PixelWord word) {
    uint16_t& count = ColourLookup[word >> 1];
    if (++count == 0) count = 0xFF00;
  }
  static void colour_read(PixelWord word) { mark_colour(word >> 1); }
};

// 0: decoded to the last line; 1: the line step asked to stop.
template <class Pass>
int decode_stream();
extern template int decode_stream<DisplayPass>();
extern template int decode_stream<PreloadPass>();

}  // namespace tavlo
