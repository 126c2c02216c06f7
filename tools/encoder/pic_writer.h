// Writing PIC streams: a bit writer and one emitter per stream element, so
// that a caller (the encoder, or a test that needs an exact stream) can put
// down precisely the bits it wants.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "encoder/colour_form.h"

namespace pic_encoder {

// Bits most significant first, as the viewer reads them.
class BitWriter {
 public:
  void put_bit(unsigned bit);
  void put_bits(uint32_t value, unsigned count);  // the low `count` bits, high first
  void put_byte(uint8_t byte) { put_bits(byte, 8); }
  std::size_t bit_count() const { return bits_; }
  // The bytes so far, the last one padded with zero bits.
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint8_t> data_;
  std::size_t bits_ = 0;
};

// The run length code: k - 1 one-bits, a zero, then k bits of
// length - (2^k - 1). length >= 1.
void put_length(BitWriter& out, uint32_t length);

// A new colour in the basic form (type 0, depth 15): cache flag 0, then the
// 15-bit colour (green 14-10, red 9-5, blue 4-0).
void put_new_colour(BitWriter& out, uint16_t colour);
// A new colour in any cached direct form: cache flag 0, the dropped bits as
// zeros, and the components in the form's order, each its 5 bits at the top
// of the form's component width (zeros below; narrower widths keep the top).
void put_new_colour(BitWriter& out, const ColourForm& form, uint16_t colour);
// A palette index: the form's depth in bits, no cache flag.
void put_palette_index(BitWriter& out, const ColourForm& form, unsigned index);
// A colour from the cache: cache flag 1, then the 7-bit slot.
void put_cache_hit(BitWriter& out, unsigned slot);
// The chain flag after a colour: 0 = no chain.
void put_no_chain(BitWriter& out);
// Chain flag 1, then each sideways step (-2..+2) and the end code.
void put_chain(BitWriter& out, std::span<const int> steps);

// The header, up to the first bit of the pixel stream.
struct HeaderFields {
  std::string comment;  // stored before the 0x1A byte
  uint8_t mode = 0;     // high byte of the type word
  uint8_t id = 0;       // low byte of the type word
  uint16_t depth = 15;
  uint16_t width = 0;
  uint16_t height = 0;
  // Type 0 with depth below 15: 2^depth 15-bit colours. ID 15 with depth 8 or
  // less: 2^depth colours of three palette_component_bits-wide components,
  // each 5-bit intensity at the top of its field (a narrower field keeps its
  // top bits, which the viewer takes unscaled). Missing entries are black.
  std::vector<uint16_t> palette;
  // ID 15 only.
  uint16_t position_x = 0;
  uint16_t second_field = 0;
  uint8_t palette_component_bits = 5;
  // Palette entries given as full-width components (green, red, blue), for
  // ID 15 with a component width other than 5; overrides palette when set.
  std::vector<std::array<uint16_t, 3>> wide_palette;
};
void write_header(BitWriter& out, const HeaderFields& header);

}  // namespace pic_encoder
