// The pre-load pass: the set's pictures decoded without drawing, each stored
// cell counted under its colour in ColourLookup and each colour read from the
// stream marked once in ColourMarks, for the optimised palette.
#include "pic/preload.h"

#include "control/fatal_stop.h"
#include "pic/decode_loop.h"

namespace tavlo {

int preload_picture() { return decode_stream<PreloadPass>(); }

int preload_line_step(int line) {
  propagate_chains(line);
  return poll_keyboard();
}

}  // namespace tavlo
