// The PIC header, as read from the start of the file:
//
//   "PIC"                      magic, 3 bytes
//   comment ... 0x1A           any bytes; kept for the author message
//   filler ... 0x00            skipped
//   mode, ID                   1 byte each: the type word
//   depth, width, height       16 bits each, high byte first
//   palette                    type 0 below depth 15: 2^depth x 16 bits (G5 R5 B5 x1)
//   extended header            ID 15 only: position, 16 + 8 + 8 unused bits, and for
//                              depth 8 or less a component width w and 2^depth x 3w bits
//   pixel stream               from the next bit, no alignment
//
// Then the magnification on each axis: the options' ratios, replaced by the
// automatic table for the screen width, or by the comment's "/MM/" tokens.
#include "pic/header.h"

#include <cstring>

#include "colour/colour_tables.h"
#include "control/fatal_stop.h"
#include "pic/bit_reader.h"

namespace tavlo {

PictureInfo picture_info;
PixelWord PicturePalette[256];
MessageBuffer message_buffer;
ScaleRatio x_scale;
ScaleRatio y_scale;

namespace {

constexpr uint16_t stored_comment_limit = 126;
constexpr uint8_t id_extended = 15;

uint8_t read_byte() { return static_cast<uint8_t>(bits::read_bits(8)); }

// Stores the comment at the message buffer's write position (keep_comment) and
// returns how many of its bytes were stored.
int read_comment(bool keep_comment) {
  MessageBuffer& m = message_buffer;
  int stored = 0;
  for (;;) {
    const uint8_t byte = read_byte();
    if (byte == 0x1A) break;
    // A set holds at most two comments of 128 bytes, which fill the buffer
    // exactly; the position check only keeps anything beyond that inside it.
    if (keep_comment && stored < stored_comment_limit && m.write_position < sizeof m.bytes - 2) {
      m.bytes[m.write_position++] = byte;
      ++stored;
    }
  }
  if (stored > 0) {
    m.bytes[m.write_position++] = '\n';
    m.bytes[m.write_position++] = 0;
  }
  return stored;
}

// The type-0 palette. Depths 9 to 14 announce more entries than the picture
// palette holds: all are read so the pixel stream starts in step, the first
// 256 are kept.
void read_plain_palette() {
  const unsigned entries = 1u << picture_info.bits;
  for (unsigned i = 0; i < entries; ++i) {
    const uint16_t entry = bits::read_bits(16);  // the low bit is unused
    if (i < 256) PicturePalette[i] = static_cast<PixelWord>(entry & ~1u);
  }
  picture_info.flags |= FlagPalette;
}

struct AutoRatios {
  int16_t screen_width;
  ScaleRatio y_first, x_first, x_first_os2;
  ScaleRatio y_xss, x_xss, x_xss_os2;
};
constexpr AutoRatios auto_ratios[] = {
    {1024, {3, 2}, {2, 1}, {2, 1}, {3, 2}, {3, 2}, {3, 2}},
    {800, {7, 6}, {25, 16}, {25, 16}, {7, 6}, {7, 6}, {7, 6}},
    {640, {15, 16}, {5, 4}, {5, 4}, {15, 16}, {15, 16}, {15, 16}},
    {320, {20, 51}, {5, 8}, {5, 9}, {20, 51}, {24, 51}, {20, 51}},
};

// The table row of the screen width; none for other widths, which keep the
// options' ratios.
const AutoRatios* auto_ratios_for_screen() {
  for (const AutoRatios& row : auto_ratios)
    if (row.screen_width == settings.screen_width) return &row;
  return nullptr;
}

void choose_auto_ratios() {
  PictureInfo& p = picture_info;
  if ((p.type == 0 && p.bits > 4) || p.type == 0x0F01) {
    if (const AutoRatios* row = auto_ratios_for_screen()) {
      if (settings.x_auto) x_scale = settings.os2_window ? row->x_first_os2 : row->x_first;
      if (settings.y_auto) y_scale = row->y_first;
    }
  } else if (settings.screen_width == 320) {
    if (settings.x_auto) {
      x_scale = {1, 2};
      p.left_margin = static_cast<int16_t>(p.left_margin / 2);
    }
    if (settings.y_auto) y_scale = {1, 2};
  }
}

void apply_xss() {
  if (const AutoRatios* row = auto_ratios_for_screen()) {
    if (settings.x_auto) x_scale = settings.os2_window ? row->x_xss_os2 : row->x_xss;
    if (settings.y_auto) y_scale = row->y_xss;
  }
  int16_t& margin = picture_info.left_margin;
  if (!settings.x_auto) {
    margin = -1;
  } else if (settings.screen_width == 1024) {
    margin = static_cast<int16_t>(margin * 2);
  } else if (settings.screen_width == 320) {
    margin = 0;
  }
}

// Two pictures on one screen: each axis at half the size.
void halve_ratio(ScaleRatio& ratio) {
  if (ratio.denominator > 31)
    ratio.numerator = static_cast<int16_t>(ratio.numerator / 2);
  else
    ratio.denominator = static_cast<int16_t>(ratio.denominator * 2);
}

void check_ratio(const ScaleRatio& ratio, const char* message) {
  const int n = ratio.numerator;
  const int d = ratio.denominator;
  if (n < 1 || n > 63 || d < 1 || d > 63 || n / d > 6 || d / n > 6) fatal_stop(message);
}

}  // namespace

void reset_picture_info() {
  picture_info = {};
  std::memset(PicturePalette, 0, sizeof PicturePalette);
  x_scale = {};
  y_scale = {};
}

void reset_message_buffer() {
  message_buffer.write_position = 0;
  message_buffer.bytes[0] = 0;
}

void read_extended_header() {
  PictureInfo& p = picture_info;
  p.left_margin = static_cast<int16_t>(bits::read_bits(16));
  bits::read_bits(16);
  bits::read_bits(8);
  bits::read_bits(8);
  if (p.bits > 8) return;
  // Components wider than 5 bits keep their top 5; narrower ones stay as they are.
  const unsigned width = read_byte();
  const unsigned entries = 1u << p.bits;
  for (unsigned i = 0; i < entries; ++i) {
    const int green = bits::read_field_top(width, 5);
    const int red = bits::read_field_top(width, 5);
    const int blue = bits::read_field_top(width, 5);
    PicturePalette[i] = static_cast<PixelWord>(make_colour(red, green, blue) << 1);
  }
  p.flags |= FlagPalette;
}

uint16_t apply_mm_comment(uint16_t comment_start) {
  MessageBuffer& m = message_buffer;
  // The stored comment ends with the newline and the 0 that storing appended.
  const int end = m.write_position - 2;
  int token = comment_start + 4;
  while (token < end) {
    if (m.bytes[token] == ':') {
      // The text after the colon, up to the first newline, becomes the comment.
      int stop = token + 1;
      while (stop < end && m.bytes[stop] != '\n') ++stop;
      const int length = stop - (token + 1);
      std::memmove(m.bytes + comment_start, m.bytes + token + 1, static_cast<size_t>(length));
      const int text_end = comment_start + length;
      if (length == 0) {
        m.bytes[text_end] = 0;
        return static_cast<uint16_t>(text_end);  // the next comment overwrites the 0
      }
      m.bytes[text_end] = '\n';
      m.bytes[text_end + 1] = 0;
      return static_cast<uint16_t>(text_end + 2);
    }
    int slash = token;
    while (slash < end && m.bytes[slash] != '/') ++slash;
    // A list that runs out without its colon token: the comment stays as stored.
    if (slash == end) break;
    if (slash - token == 3 && std::memcmp(m.bytes + token, "XSS", 3) == 0) apply_xss();
    token = slash + 1;
  }
  return m.write_position;
}

void reduce_ratio(ScaleRatio& ratio) {
  int16_t& n = ratio.numerator;
  int16_t& d = ratio.denominator;
  for (const int prime : {19, 17, 13, 11, 7, 5, 3, 2}) {
    // 0:0 is divisible by everything; it would never stop.
    while (n % prime == 0 && d % prime == 0 && (n != 0 || d != 0)) {
      n = static_cast<int16_t>(n / prime);
      d = static_cast<int16_t>(d / prime);
    }
    while (n > 100 || d > 100) {
      n = static_cast<int16_t>(n / 2);
      d = static_cast<int16_t>(d / 2);
    }
  }
}

void read_header(bool keep_comment) {
  PictureInfo& p = picture_info;
  for (const uint8_t magic : {'P', 'I', 'C'})
    if (read_byte() != magic) fatal_stop("no PIC file");

  const uint16_t comment_start = message_buffer.write_position;
  const int stored = read_comment(keep_comment);
  while (read_byte() != 0) {
  }

  p.type = bits::read_bits(16);
  p.bits = static_cast<uint8_t>(bits::read_bits(16));
  p.width = bits::read_bits(16);
  p.height = bits::read_bits(16);
  if (p.width > 768) fatal_stop("size over");
  if (p.height > 512) p.height = 512;  // lines past 511 are never decoded

  p.flags = 0;
  p.component_bits = static_cast<uint8_t>(p.bits / 3);
  if (p.bits % 3 != 0) p.flags |= FlagPadBit;
  if (p.bits != 15) p.flags |= FlagNot15Bit;
  if (p.type != 0) p.flags |= FlagTyped;

  const uint8_t id = static_cast<uint8_t>(p.type & 0xFF);
  if (p.type == 0 && p.bits < 15) read_plain_palette();
  if (id == id_extended) read_extended_header();

  x_scale = settings.x_ratio;
  y_scale = settings.y_ratio;
  if (stored >= 4 && std::memcmp(message_buffer.bytes + comment_start, "/MM/", 4) == 0)
    message_buffer.write_position = apply_mm_comment(comment_start);
  else
    choose_auto_ratios();
  if (id != id_extended) p.left_margin = -1;

  reduce_ratio(y_scale);
  reduce_ratio(x_scale);
  if (settings.file_count == 2 && settings.x_auto && settings.y_auto) {
    halve_ratio(y_scale);
    halve_ratio(x_scale);
  }
  check_ratio(y_scale, "-Y parameter is too large/small");
  check_ratio(x_scale, "-X parameter is too large/small");
}

}  // namespace tavlo
