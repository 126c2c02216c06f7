// The report of option I: the picture (when exactly one set was shown) and
// the screen mode that was used.
#include "control/report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "control/file_sets.h"
#include "control/flow.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/console.h"

namespace tavlo {

namespace {

// The text is cut at 159 characters, because vsnprintf keeps the last of the 160 bytes for the
// terminator. The attribute makes the compiler check the arguments against the pattern. File names
// are appended outside this function, so their length and any percent sign in them do not matter
// here.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
  char text[160];
  va_list values;
  va_start(values, pattern);
  std::vsnprintf(text, sizeof text, pattern, values);
  va_end(values);
  return text;
}

std::string picture_section() {
  std::string out = "--- Picture info. ---\n";
  out += "  filename   : " + file_slots[0].name;
  int height = picture_info.height;
  if (settings.file_count == 2) {
    // The two files are the two halves of one picture.
    out += ", " + file_slots[1].name;
    // picture_info describes one file, so its height is doubled for the pair: 200 lines are
    // reported as 400.
    height *= 2;
  }
  out += "\n";
  if (settings.palette_kind == 1 && settings.colour_mode < 3)
    out += format("  used colors: %u\n", unsigned{used_colours});
  // The low byte is printed first: a type of 0x0102 gives "2h, 1h".
  out += format("  ID ,mode   : %xh, %xh\n", picture_info.type & 0xFFu, picture_info.type >> 8);
  out += format("  size       : %dx%d\n", int{picture_info.width}, height);
  out += format("  1pixel     : %dbit\n", int{picture_info.bits});
  out += format("  magnify    : x=%d/%d y=%d/%d\n", int{x_scale.numerator},
                int{x_scale.denominator}, int{y_scale.numerator}, int{y_scale.denominator});
  return out;
}

std::string screen_section() {
  const int mode = settings.video_mode;
  std::string out = "--- Screen mode info. ---\n";
  // The cast holds the hex form to 16 bits, so a mode of -1 would print as ffffh. Mode 0x13 prints
  // as 19(13h).
  out += format("  mode No.   : %d(%xh) ", mode, unsigned{static_cast<uint16_t>(mode)});
  if (mode == 0x13)
    out += "MCGA\n";
  else if (!settings.bios_pixels)
    out += "SVGA(VESA)\n";
  else
    out += "SVGA(use put pixel function\n";
  out += format("  resolution : %dx%d\n", int{settings.screen_width}, int{settings.screen_height});
  out += "  color      : ";
  if (settings.colour_mode < 3) {
    out += "256\n";
  } else {
    const int r = settings.field_r, g = settings.field_g, b = settings.field_b;
    out += settings.colour_mode == 3 ? "32k(r:" : "64k(r:";
    // Each stored field value is the low end of a five-bit range, printed high bit first: 10
    // becomes 14-10.
    out += format("%d-%d, g:%d-%d, b:%d-%d)\n", r + 4, r, g + 4, g, b + 4, b);
  }
  return out;
}

}  // namespace

void print_report(int selector) {
  std::string out = "tavlo -- PIC loader for IBM-PC super VGA -- ver 2.30\n";
  // picture_info keeps only the picture read last, so this section can describe a run of one set
  // but not of several.
  if (selector == 0) out += picture_section();
  out += screen_section();
  platform::console_write(out);
}

}  // namespace tavlo
