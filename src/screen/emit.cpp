// Line emission. Video memory is reached through the 64 KiB window at A000h,
// which shows one 64 KiB bank at a time; screen lines follow each other every
// bytes_per_line bytes, so now and then a line meets the end of the window and
// the bank has to move in the middle of it. Lines that stay inside the window
// are copied in one block without a window call; only the lines that meet a
// bank boundary are written pixel by pixel. With BIOS pixels every pixel goes
// through video function 0Ch instead, and the BIOS does the banking.
#include "screen/emit.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "colour/convert.h"
#include "control/fatal_stop.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/video.h"
#include "screen/scaling.h"

namespace tavlo {

EmitPosition emit_position;

namespace {

// Byte i of pixel k of the output line; words go low byte first.
uint8_t pixel_byte(int k, int i, int pixel_bytes) {
  if (pixel_bytes == 1) return output_line.bytes[k];
  return static_cast<uint8_t>(output_line.words[k] >> (8 * i));
}

void copy_pixels(uint8_t* at, int k, int count, int pixel_bytes) {
  // A margin far off the screen draws nothing, and leaves k far outside the line.
  if (count == 0) return;
  if (pixel_bytes == 1) {
    std::memcpy(at, output_line.bytes + k, static_cast<std::size_t>(count));
    return;
  }
  // Two bytes a pixel, low byte first as in pixel_byte: the words as they lie
  // in memory where that is their order.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, output_line.words + k, 2 * static_cast<std::size_t>(count));
    return;
  }
  for (int j = 0; j < count; ++j) {
    const uint16_t word = output_line.words[k + j];
    at[2 * j] = static_cast<uint8_t>(word);
    at[2 * j + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void next_bank() {
  ++emit_position.bank;
  select_bank(emit_position.bank);
}

// Writes pixels 0 .. count - 1 of the output line at screen columns margin
// onwards, into the screen line at the current line offset, and moves the
// position on to the next screen line.
void write_window(int margin, int count, int pixel_bytes) {
  EmitPosition& e = emit_position;
  const uint16_t bytes_per_line = static_cast<uint16_t>(settings.bytes_per_line);
  // Only the columns from 0 to the end of the scan line are drawn. A margin
  // left of column 0 (an ID-15 position of 8000h or more) would otherwise write
  // into the line above; a margin at or past the right edge leaves a count of
  // zero or less, which draws nothing; and a screen wider than the scan line
  // must not spill into the next one.
  const int fit = bytes_per_line / pixel_bytes;
  const int first = std::clamp(margin, 0, fit);
  const int last = std::clamp(margin + count, first, fit);
  int k = first - margin;
  uint16_t start = static_cast<uint16_t>(e.line_offset + pixel_bytes * first);
  const uint16_t next_offset = static_cast<uint16_t>(e.line_offset + bytes_per_line);

  if (next_offset >= e.line_offset) {
    // The whole line lies inside the window: the bank already selected holds it.
    copy_pixels(platform::video_window() + start, k, last - first, pixel_bytes);
    e.line_offset = next_offset;
    return;
  }
  // The line reaches or crosses the end of the window.
  if (start < e.line_offset) ++e.bank;  // its first pixel already lies past the end
  select_bank(e.bank);
  uint8_t* window = platform::video_window();
  // Byte by byte, so that a pixel of an odd-length scan line that straddles
  // the end of the window is split across the two banks.
  for (int column = first; column < last; ++column, ++k) {
    for (int i = 0; i < pixel_bytes; ++i) {
      window[start] = pixel_byte(k, i, pixel_bytes);
      if (++start == 0) {
        next_bank();
        window = platform::video_window();
      }
    }
  }
  e.line_offset = next_offset;
  // The pixels stopped short of the end of the window, but the next line
  // begins in the following bank: the bank moves exactly once per such line.
  if (start > e.line_offset) next_bank();
}

// Columns left of 0 are not drawn; a count of zero or less draws nothing.
void write_bios(int margin, int count) {
  const uint16_t row = static_cast<uint16_t>(emit_position.screen_row);
  for (int column = std::max(margin, 0); column < margin + count; ++column)
    platform::video_write_pixel(output_line.bytes[column - margin], 0,
                                static_cast<uint16_t>(column), row);
}

}  // namespace

void reset_emit_position() { emit_position = EmitPosition{}; }

void select_bank(uint16_t bank) {
  // Mode 13h shows all of its 64 000 bytes without banking.
  if (settings.bytes_per_line == 320) return;
  const uint8_t shift = settings.window_granularity;
  // A shift of 16 or more leaves nothing of the bank in the 16-bit position.
  const uint16_t position = shift < 16 ? static_cast<uint16_t>(bank << shift) : uint16_t{0};
  platform::vbe_set_window(static_cast<uint8_t>(settings.window_number), position);
}

void clear_screen() {
  int32_t total = int32_t{settings.screen_height} * static_cast<uint16_t>(settings.bytes_per_line);
  for (uint16_t bank = 0; total > 0; ++bank, total -= static_cast<int32_t>(platform::window_size)) {
    if (!settings.bios_pixels) select_bank(bank);
    platform::clear_window();
  }
}

int emit_line(int line) {
  while (next_screen_line(line)) {
    if (emit_position.screen_row >= settings.screen_height) break;  // the screen is full
    const int margin = picture_info.left_margin;
    const int count = scale_line() - margin;
    if (settings.colour_mode <= 2) {
      convert_line(std::max(count, 0));
      if (settings.bios_pixels)
        write_bios(margin, count);
      else
        write_window(margin, count, 1);
    } else {
      write_window(margin, count, 2);
    }
    ++emit_position.screen_row;
  }
  return poll_keyboard();
}

}  // namespace tavlo
