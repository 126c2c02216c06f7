#include "control/preload.h"

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/picture.h"
#include "pic/colour_count.h"

namespace tavlo {

namespace {

// The keyboard is polled after every line, as when drawing.
struct PreloadPass : pic::ColourCounting {
  bool line_done(int) { return poll_keyboard() != 0; }
};

}  // namespace

int preload_picture() {
  PreloadPass pass{{ColourLookup, ColourMarks}};
  const int result = decode_picture_with(pass);
  PaletteSize = static_cast<uint16_t>(PaletteSize + pass.marked);
  return result;
}

}  // namespace tavlo
