#include "pic/header.h"

#include <cstring>

#include "pic/bit_reader.h"

namespace tavlo::pic {

namespace {

uint8_t read_byte(BitReader& r) { return static_cast<uint8_t>(read_bits32(r, 8)); }

// The type-0 palette. Depths 9 to 14 announce more entries than the palette
// holds: all are read so the pixel stream starts in step, the first 256 kept.
void read_plain_palette(BitReader& r, Header& h) {
  const unsigned entries = 1u << h.bits;
  for (unsigned i = 0; i < entries; ++i) {
    const uint16_t entry = static_cast<uint16_t>(read_bits32(r, 16));  // the low bit is unused
    if (i < 256) h.palette[i] = static_cast<PixelWord>(entry & ~1u);
  }
  h.palette_size = static_cast<uint16_t>(entries < 256 ? entries : 256);
  h.flags |= FlagPalette;
}

void read_extended_header(BitReader& r, Header& h) {
  h.x_position = static_cast<uint16_t>(read_bits32(r, 16));
  h.extended_word = static_cast<uint16_t>(read_bits32(r, 16));
  h.extended_bytes[0] = read_byte(r);
  h.extended_bytes[1] = read_byte(r);
  if (h.bits > 8) return;
  // Components wider than 5 bits keep their top 5; narrower ones stay as they are.
  const unsigned width = read_byte(r);
  const unsigned entries = 1u << h.bits;
  for (unsigned i = 0; i < entries; ++i) {
    const int green = read_field_top(r, width, 5);
    const int red = read_field_top(r, width, 5);
    const int blue = read_field_top(r, width, 5);
    h.palette[i] = static_cast<PixelWord>(make_colour(red, green, blue) << 1);
  }
  h.palette_size = static_cast<uint16_t>(entries);
  h.flags |= FlagPalette;
}

}  // namespace

MmComment parse_mm_comment(const uint8_t* stored, std::size_t length) {
  MmComment mm;
  if (length < 4 || std::memcmp(stored, "/MM/", 4) != 0) return mm;
  mm.applies = true;
  std::size_t token = 4;
  while (token < length) {
    if (stored[token] == ':') {
      std::size_t stop = token + 1;
      while (stop < length && stored[stop] != '\n') ++stop;
      mm.has_text = true;
      mm.text_start = token + 1;
      mm.text_length = stop - (token + 1);
      return mm;
    }
    std::size_t slash = token;
    while (slash < length && stored[slash] != '/') ++slash;
    // A list that runs out without its colon token: the comment stays as
    // stored; the "XSS" tokens found so far still count.
    if (slash == length) break;
    if (slash - token == 3 && std::memcmp(stored + token, "XSS", 3) == 0) ++mm.xss_count;
    token = slash + 1;
  }
  return mm;
}

std::size_t whole_characters(const uint8_t* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    const uint8_t byte = text[i];
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    const std::size_t next = i + (lead ? 2 : 1);
    if (next > length) break;
    i = next;
  }
  return i;
}

Error read_header(BitReader& r, const Limits& limits, Header& h) {
  for (const uint8_t magic : {'P', 'I', 'C'}) {
    const uint8_t byte = read_byte(r);
    if (r.failed) return Error::read;
    if (byte != magic) return Error::magic;
  }
  h.comment.clear();
  h.comment_cut = false;
  for (;;) {
    const uint8_t byte = read_byte(r);
    if (r.failed) return Error::read;
    if (byte == 0x1A) break;
    if (h.comment.size() < comment_limit)
      h.comment.push_back(byte);
    else
      h.comment_cut = true;
  }
  // Past the end of the input the reader gives zeros, which end the filler.
  while (read_byte(r) != 0) {
  }
  if (r.failed) return Error::read;

  h.type = static_cast<uint16_t>(read_bits32(r, 16));
  h.bits = static_cast<uint8_t>(read_bits32(r, 16));
  h.width = static_cast<uint16_t>(read_bits32(r, 16));
  h.height = static_cast<uint16_t>(read_bits32(r, 16));
  if (r.failed) return Error::read;
  if (h.width > limits.max_width || h.height > limits.max_height ||
      uint64_t{h.width} * h.height > limits.max_pixels)
    return Error::size;

  h.flags = 0;
  h.component_bits = static_cast<uint8_t>(h.bits / 3);
  if (h.bits % 3 != 0) h.flags |= FlagPadBit;
  if (h.bits != 15) h.flags |= FlagNot15Bit;
  if (h.type != 0) h.flags |= FlagTyped;

  if (h.type == 0 && h.bits < 15) read_plain_palette(r, h);
  if ((h.type & 0xFF) == id_extended) read_extended_header(r, h);
  if (r.failed) return Error::read;

  const std::size_t stored =
      h.comment.size() < stored_comment_limit ? h.comment.size() : stored_comment_limit;
  h.mm = parse_mm_comment(h.comment.data(), stored);
  return Error::none;
}

}  // namespace tavlo::pic
