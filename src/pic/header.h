// The PIC header as stored, read from the start of the file:
//
//   "PIC"                      magic, 3 bytes
//   comment ... 0x1A           any bytes
//   filler ... 0x00            skipped
//   mode, ID                   1 byte each: the type word
//   depth, width, height       16 bits each, high byte first
//   palette                    type 0 below depth 15: 2^depth x 16 bits (G5 R5 B5 x1)
//   extended header            ID 15 only: position, 16 + 8 + 8 more bits, and for
//                              depth 8 or less a component width w and 2^depth x 3w bits
//   pixel stream               from the next bit, no alignment
//
// A comment that begins "/MM/" is a list of tokens ended by slashes: "XSS"
// tokens ask for square-pixel ratios, and a token beginning with a colon
// carries the author message, up to the first newline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavlo::pic {

using PixelWord = uint16_t;  // a 15-bit colour shifted left by one; bit 0 the chain marker

// The 15-bit colour of a PixelWord (a completed cell's marker is clear).
constexpr uint16_t cell_colour(PixelWord word) { return static_cast<uint16_t>(word >> 1); }

// The channels of a 15-bit colour: green in bits 14-10, red 9-5, blue 4-0.
constexpr uint16_t make_colour(int red, int green, int blue) {
  return static_cast<uint16_t>((green << 10) | (red << 5) | blue);
}

constexpr uint8_t FlagPalette = 1;  // pixels are indexes into the picture's palette
constexpr uint8_t FlagNot15Bit = 2;
constexpr uint8_t FlagPadBit = 4;  // the depth is not a multiple of 3
constexpr uint8_t FlagTyped = 8;   // the type word is not 0

constexpr uint8_t id_extended = 15;
// The part of a comment the viewer keeps, and the one the "/MM/" rule reads.
constexpr std::size_t stored_comment_limit = 126;
// Longer comments are read to their end but kept only this far.
constexpr std::size_t comment_limit = 65536;

// What a "/MM/" comment says, found in its first stored_comment_limit bytes.
struct MmComment {
  bool applies = false;  // the comment begins "/MM/"
  unsigned xss_count = 0;
  bool has_text = false;  // a colon token was found: the message is its text
  std::size_t text_start = 0;
  std::size_t text_length = 0;
};
MmComment parse_mm_comment(const uint8_t* stored, std::size_t length);

// The longest start of Shift-JIS text that ends with a whole character.
std::size_t whole_characters(const uint8_t* text, std::size_t length);

struct Header {
  uint16_t type = 0;  // high byte the mode, low byte the ID
  uint8_t bits = 0;   // colour depth: the low byte of its field
  uint16_t width = 0;
  uint16_t height = 0;         // as stored
  uint8_t component_bits = 0;  // bits / 3
  uint8_t flags = 0;
  // ID 15 only.
  uint16_t x_position = 0;
  uint16_t extended_word = 0;
  uint8_t extended_bytes[2] = {0, 0};
  PixelWord palette[256] = {};
  uint16_t palette_size = 0;     // entries read into palette (at most 256)
  std::vector<uint8_t> comment;  // as stored, up to comment_limit bytes
  bool comment_cut = false;      // the stored comment is longer than comment_limit
  MmComment mm;
};

// A read error of the source is Error::read with the reader's read_error set.
enum class Error { none, read, magic, size, memory };

struct Limits {
  uint32_t max_width = 65535;
  uint32_t max_height = 65535;
  uint64_t max_pixels = 0xFFFFFFFFu;
};

struct BitReader;
// Reads the header from the reader's first bit; on return the reader stands
// at the first bit of the pixel stream. A width, height or pixel count over
// the limits is Error::size, found right after the height is read.
Error read_header(BitReader& reader, const Limits& limits, Header& header);

}  // namespace tavlo::pic
