// The picture's header as the viewer takes it: the decoder reads the file
// as stored; here the viewer applies its own limits, keeps the comment for
// the author message, and chooses the magnification on each axis (the
// options' ratios, replaced by the automatic table for the screen width, or
// by the comment's "/MM/" tokens) and the left margin.
#include "control/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace tavlo {

PictureInfo picture_info;
PixelWord PicturePalette[256];
MessageBuffer message_buffer;
ScaleRatio x_scale;
ScaleRatio y_scale;
pic::Decoder picture_decoder;

namespace {

// The decoder's memory is the viewer's own blocks, so a short allocation is
// "Not enough memory" like any other.
void* allocate(void*, std::size_t bytes) { return platform::allocate_block(bytes); }
void release(void*, void* block) { platform::release_block(block); }

long read_file(void* user, void* buffer, std::size_t size) {
  const auto handle = static_cast<platform::FileHandle>(reinterpret_cast<intptr_t>(user));
  return platform::dos_read(handle, static_cast<uint8_t*>(buffer), size);
}

// Stores the comment at the message buffer's write position and returns how
// many of its bytes were stored.
int store_comment(const std::vector<uint8_t>& comment) {
  MessageBuffer& m = message_buffer;
  int stored = 0;
  for (const uint8_t byte : comment) {
    // A set holds at most two comments of 128 bytes, which fill the buffer
    // exactly; the position check only keeps anything beyond that inside it.
    if (stored >= static_cast<int>(pic::stored_comment_limit) ||
        m.write_position >= sizeof m.bytes - 2)
      break;
    m.bytes[m.write_position++] = byte;
    ++stored;
  }
  if (stored > 0) {
    m.bytes[m.write_position++] = '\n';
    m.bytes[m.write_position++] = 0;
  }
  return stored;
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

bool reserve_picture_decoder() {
  pic::init_decoder(picture_decoder);
  picture_decoder.allocator = {allocate, release, nullptr};
  // Wider pictures are refused as "size over" right after their height.
  picture_decoder.limits.max_width = max_picture_width;
  return pic::reserve_ring(picture_decoder, max_picture_width) == pic::Error::none;
}

void release_picture_decoder() {
  if (picture_decoder.allocator.release) pic::release_decoder(picture_decoder);
}

void set_picture_file(platform::FileHandle handle) {
  pic::ByteSource source;
  source.read = read_file;
  source.user = reinterpret_cast<void*>(static_cast<intptr_t>(handle));
  pic::set_source(picture_decoder, source);
}

uint16_t apply_mm_comment(uint16_t comment_start) {
  MessageBuffer& m = message_buffer;
  const pic::MmComment& mm = picture_decoder.header.mm;
  for (unsigned i = 0; i < mm.xss_count; ++i) apply_xss();
  // Without a colon token the comment stays as stored.
  if (!mm.has_text) return m.write_position;
  // The text after the colon, up to the first newline, becomes the comment.
  const int length = static_cast<int>(mm.text_length);
  std::memmove(m.bytes + comment_start, m.bytes + comment_start + mm.text_start,
               static_cast<size_t>(length));
  const int text_end = comment_start + length;
  if (length == 0) {
    m.bytes[text_end] = 0;
    return static_cast<uint16_t>(text_end);  // the next comment overwrites the 0
  }
  m.bytes[text_end] = '\n';
  m.bytes[text_end + 1] = 0;
  return static_cast<uint16_t>(text_end + 2);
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

const char* decoder_stop_message(pic::Error error) {
  switch (error) {
    case pic::Error::none:
      break;
    case pic::Error::read:
      return "file read error";
    case pic::Error::magic:
      return "no PIC file";
    case pic::Error::size:
      return "size over";
    case pic::Error::memory:
      return "Not enough memory";
  }
  return "no error";
}

void read_header(bool keep_comment) {
  const pic::Error error = pic::read_header(picture_decoder);
  if (error != pic::Error::none) fatal_stop(decoder_stop_message(error));
  const pic::Header& h = picture_decoder.header;
  PictureInfo& p = picture_info;
  p.type = h.type;
  p.bits = h.bits;
  p.width = h.width;
  p.height = std::min<uint16_t>(h.height, max_picture_lines);  // lines past 511 are never decoded
  p.component_bits = h.component_bits;
  p.flags = h.flags;
  // A palette replaces the entries it reaches; the rest keep older contents.
  if (h.flags & FlagPalette) std::copy_n(h.palette, h.palette_size, PicturePalette);
  const uint8_t id = static_cast<uint8_t>(h.type & 0xFF);
  if (id == pic::id_extended) p.left_margin = static_cast<int16_t>(h.x_position);

  const uint16_t comment_start = message_buffer.write_position;
  const int stored = keep_comment ? store_comment(h.comment) : 0;

  x_scale = settings.x_ratio;
  y_scale = settings.y_ratio;
  if (stored >= 4 && h.mm.applies)
    message_buffer.write_position = apply_mm_comment(comment_start);
  else
    choose_auto_ratios();
  if (id != pic::id_extended) p.left_margin = -1;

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
