#include "encoder/pic_writer.h"

#include <stdexcept>

namespace pic_encoder {

void BitWriter::put_bit(unsigned bit) {
  if (bits_ % 8 == 0) data_.push_back(0);
  if (bit & 1) data_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
  ++bits_;
}

void BitWriter::put_bits(uint32_t value, unsigned count) {
  // Widths beyond 32 bits only add leading zeros.
  for (unsigned i = count; i-- > 0;) put_bit(i < 32 ? (value >> i) & 1 : 0);
}

std::vector<uint8_t> BitWriter::bytes() const { return data_; }

void put_length(BitWriter& out, uint32_t length) {
  if (length == 0) throw std::invalid_argument("a run length is at least 1");
  // k is the width of the group whose range 2^k - 1 .. 2^(k+1) - 2 holds the length.
  unsigned k = 1;
  while (uint64_t{length} > (uint64_t{2} << k) - 2) ++k;
  out.put_bits(0xFFFFFFFFu, k - 1);
  out.put_bit(0);
  // The reader forms 2^k in 32 bits; the subtraction wraps the same way.
  out.put_bits(static_cast<uint32_t>(uint64_t{length} - ((uint64_t{1} << k) - 1)), k);
}

void put_new_colour(BitWriter& out, uint16_t colour) {
  out.put_bit(0);
  out.put_bits(colour & 0x7FFFu, 15);
}

void put_cache_hit(BitWriter& out, unsigned slot) {
  if (slot > 127) throw std::invalid_argument("a cache slot is 0..127");
  out.put_bit(1);
  out.put_bits(slot, 7);
}

void put_no_chain(BitWriter& out) { out.put_bit(0); }

void put_chain(BitWriter& out, std::span<const int> steps) {
  out.put_bit(1);
  for (int step : steps) {
    switch (step) {
      case -1:
        out.put_bits(0b01, 2);
        break;
      case 0:
        out.put_bits(0b10, 2);
        break;
      case 1:
        out.put_bits(0b11, 2);
        break;
      case -2:
        out.put_bits(0b0010, 4);
        break;
      case 2:
        out.put_bits(0b0011, 4);
        break;
      default:
        throw std::invalid_argument("a chain step is -2..+2");
    }
  }
  out.put_bits(0b000, 3);
}

namespace {

void put_word(BitWriter& out, uint16_t word) { out.put_bits(word, 16); }

// One palette component of the extended header, written so that the viewer's
// reduction to 5 bits (shift right by w - 5, keep the low 5 bits) gives it
// back; narrower widths are taken unscaled, so they keep the low bits.
void put_component(BitWriter& out, unsigned component, unsigned width) {
  if (width >= 5) {
    out.put_bits(component & 31, 5);
    out.put_bits(0, width - 5);
  } else {
    out.put_bits(component, width);
  }
}

}  // namespace

void write_header(BitWriter& out, const HeaderSpec& header) {
  for (char c : std::string_view("PIC")) out.put_byte(static_cast<uint8_t>(c));
  for (char c : header.comment) out.put_byte(static_cast<uint8_t>(c));
  out.put_byte(0x1A);
  out.put_byte(0x00);
  out.put_byte(header.mode);
  out.put_byte(header.id);
  put_word(out, header.depth);
  put_word(out, header.width);
  put_word(out, header.height);

  // The viewer keeps only the low byte of the depth field.
  const unsigned bits = header.depth & 0xFF;
  const auto entry = [&](std::size_t i) -> uint16_t {
    return i < header.palette.size() ? header.palette[i] : 0;
  };
  if (header.mode == 0 && header.id == 0 && bits < 15) {
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
      out.put_bits(entry(i) & 0x7FFFu, 15);
      out.put_bit(0);
    }
  }
  if (header.id == 15) {
    put_word(out, header.position_x);
    put_word(out, header.second_field);
    out.put_byte(0);
    out.put_byte(0);
    if (bits <= 8) {
      const unsigned w = header.palette_component_bits;
      out.put_byte(header.palette_component_bits);
      for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
        if (!header.wide_palette.empty()) {
          const auto grb =
              i < header.wide_palette.size() ? header.wide_palette[i] : std::array<uint16_t, 3>{};
          for (uint16_t c : grb) out.put_bits(c, w);
        } else {
          const uint16_t c = entry(i);
          put_component(out, c >> 10 & 31, w);
          put_component(out, c >> 5 & 31, w);
          put_component(out, c & 31, w);
        }
      }
    }
  }
}

}  // namespace pic_encoder
