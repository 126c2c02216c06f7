// Video mode selection, once per run: the VBE mode for the screen width and
// colour mode wanted (or the one given by number), its scan-line length, the
// window to write through and its granularity, and where the red, green and
// blue fields lie in a direct-colour pixel. Without a usable VBE mode the
// viewer falls back to the 320 x 200 256-colour mode 13h.
#include "screen/mode_select.h"

#include "control/fatal_stop.h"
#include "control/flow.h"
#include "control/options.h"
#include "platform/video.h"

namespace tavlo {

namespace {

// Offsets in the VBE mode information block.
constexpr int WinAAttributes = 0x02;
constexpr int WinBAttributes = 0x03;
constexpr int WinGranularity = 0x04;
constexpr int BytesPerScanLine = 0x10;
constexpr int BitsPerPixel = 0x19;
constexpr int RedMaskSize = 0x1F;  // then position, and the same for green and blue
constexpr uint8_t window_writable = 0x04;

uint16_t info_word(int offset) {
  return static_cast<uint16_t>(mode_info_buffer[offset] | mode_info_buffer[offset + 1] << 8);
}

// The window that can be written: A first, else B; -1 when neither can.
int16_t writable_window() {
  if (mode_info_buffer[WinAAttributes] & window_writable) return 0;
  if (mode_info_buffer[WinBAttributes] & window_writable) return 1;
  return -1;
}

// The shift that turns a 64 KiB bank number into window positions of
// granularity g KiB, worked from q = 128 div g.
uint8_t granularity_shift(unsigned q) {
  uint8_t shift = 0;
  for (int i = 0; i < 7; ++i) {
    q /= 2;
    if (q <= 1) break;
    ++shift;
  }
  return shift;
}

void take_field_positions() {
  uint8_t* fields = mode_info_buffer + RedMaskSize;  // size, position for red, green, blue
  // Judged on the positions as the card reports them: a card that reports 0
  // for all three but a 6-bit green mask would otherwise get green at 1,
  // overlapping red and blue.
  const bool none_reported = fields[1] == 0 && fields[3] == 0 && fields[5] == 0;
  // A 5-bit component fills the top five bits of a 6-bit field.
  for (int c = 0; c < 3; ++c)
    if (fields[2 * c] == 6) ++fields[2 * c + 1];
  if (none_reported) {
    const bool sixteen = mode_info_buffer[BitsPerPixel] == 16;
    settings.field_r = sixteen ? 11 : 10;
    settings.field_g = sixteen ? 6 : 5;
    settings.field_b = 0;
  } else {
    settings.field_r = fields[1];
    settings.field_g = fields[3];
    settings.field_b = fields[5];
  }
}

struct Candidate {
  uint16_t mode;
  uint8_t colour_ceiling;
};

// The modes tried for a screen width, from 64K colours down to 256.
const Candidate* candidates_for(int width) {
  static constexpr Candidate w640[3] = {{0x111, 4}, {0x110, 3}, {0x101, 2}};
  static constexpr Candidate w800[3] = {{0x114, 4}, {0x113, 3}, {0x103, 2}};
  static constexpr Candidate w1024[3] = {{0x117, 4}, {0x116, 3}, {0x105, 2}};
  switch (width) {
    case 640:
      return w640;
    case 800:
      return w800;
    case 1024:
      return w1024;
    default:
      return nullptr;
  }
}

int first_candidate(uint8_t colour_mode) {
  if (colour_mode == 3) return 1;
  if (colour_mode <= 2) return 2;
  return 0;  // 64K colours, or no colour mode given
}

}  // namespace

int probe_vbe_mode(uint16_t mode) {
  const uint16_t ax = platform::vbe_get_mode_info(mode, mode_info_buffer);
  if ((ax & 0xFF) != 0x4F) return 2;
  if (ax >> 8 != 0) return 1;
  settings.bytes_per_line = static_cast<int16_t>(info_word(BytesPerScanLine));

  if (settings.window_number == -1) {
    settings.window_number = writable_window();
    if (settings.window_number == -1) return 1;
  }

  unsigned q;
  if (settings.window_granularity == 0) {
    const uint16_t granularity = info_word(WinGranularity);
    // A card reporting granularity 0 cannot place its window: unusable.
    if (granularity == 0) return 1;
    q = 128u / granularity;
    if (q == 0) return 1;  // above 128 KiB
  } else {
    // A G value above 128 gives q = 0 and so shift 0, as 128 KiB does.
    q = static_cast<uint8_t>(128u / settings.window_granularity);
  }
  settings.window_granularity = granularity_shift(q);

  if (mode > 0x10C && settings.fields_given != 1) take_field_positions();
  return 0;
}

void select_screen_mode() {
  Settings& s = settings;
  if (s.bytes_per_line == 320) {  // M0: mode 13h, or the V number, with no VBE call
    if (s.colour_mode == 0xFF) s.colour_mode = 2;
    return;
  }

  if (s.video_mode != 0) {
    if (probe_vbe_mode(static_cast<uint16_t>(s.video_mode)) != 0)
      fatal_stop("This card can not use this video mode or VESA function.");
    if (s.colour_mode == 0xFF) {
      const uint8_t bits = mode_info_buffer[BitsPerPixel];
      s.colour_mode = bits < 9 ? 2 : bits == 15 ? 3 : 4;
    }
    return;
  }

  uint8_t ceiling = 2;  // mode 13h unless a candidate is taken
  bool found = false;
  if (const Candidate* candidates = candidates_for(s.screen_width)) {
    for (int i = first_candidate(s.colour_mode); i < 3 && !found; ++i) {
      const int result = probe_vbe_mode(candidates[i].mode);
      if (result == 0) {
        s.video_mode = static_cast<int16_t>(candidates[i].mode);
        ceiling = candidates[i].colour_ceiling;
        found = true;
      } else if (result == 2) {
        if (s.colour_mode == 3 || s.colour_mode == 4)
          fatal_stop("This card can not use VESA function");
        break;
      }
    }
  }
  if (!found) {
    s.video_mode = 0x13;
    s.screen_width = 320;
    s.screen_height = 200;
    s.bytes_per_line = 320;
  }
  if (s.colour_mode > ceiling) s.colour_mode = ceiling;
}

void set_video_mode(int16_t mode) {
  if (mode > 0xFF)
    platform::vbe_set_mode(static_cast<uint16_t>(mode));
  else
    platform::video_set_mode(static_cast<uint8_t>(mode));
}

}  // namespace tavlo
