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

namespace {

// A 5-bit intensity in a field of the given width, at the field's top: the
// viewer keeps the top 5 bits of wider fields. Narrower fields keep the top
// bits of the intensity.
void put_scaled(BitWriter& out, unsigned component, unsigned width) {
  if (width >= 5) {
    out.put_bits(component & 31, 5);
    out.put_bits(0, width - 5);
  } else {
    out.put_bits((component & 31) >> (5 - width), width);
  }
}

void put_word(BitWriter& out, uint16_t word) { out.put_bits(word, 16); }

}  // namespace

void put_new_colour(BitWriter& out, const ColourForm& form, uint16_t colour) {
  if (form.kind != ColourKind::cached) throw std::invalid_argument("not a cached colour form");
  const unsigned green = colour >> 10 & 31, red = colour >> 5 & 31, blue = colour & 31;
  const unsigned n = form.component_bits;
  out.put_bit(0);
  out.put_bits(0, form.bits_before);
  switch (form.order) {
    case ComponentOrder::green_red_blue:
      put_scaled(out, green, n);
      put_scaled(out, red, n);
      put_scaled(out, blue, n);
      break;
    case ComponentOrder::red_green_blue:
      put_scaled(out, red, n);
      put_scaled(out, green, n);
      put_scaled(out, blue, n);
      break;
    case ComponentOrder::green_gap_red_blue:
      out.put_bits(green, 5);
      out.put_bit(0);
      out.put_bits(red, 5);
      out.put_bits(blue, 5);
      break;
  }
  out.put_bits(0, form.bits_after);
}

// The basic form is the default one: green, red, blue of 5 bits, nothing dropped.
void put_new_colour(BitWriter& out, uint16_t colour) { put_new_colour(out, ColourForm{}, colour); }

void put_palette_index(BitWriter& out, const ColourForm& form, unsigned index) {
  if (form.kind != ColourKind::palette) throw std::invalid_argument("not a palette form");
  out.put_bits(index, form.depth);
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

void write_header(BitWriter& out, const HeaderFields& header) {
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
  if (has_plain_palette(header.mode, header.id, header.depth)) {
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
    if (has_extended_palette(header.id, header.depth)) {
      const unsigned w = header.palette_component_bits;
      out.put_byte(header.palette_component_bits);
      for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
        if (!header.wide_palette.empty()) {
          const auto grb =
              i < header.wide_palette.size() ? header.wide_palette[i] : std::array<uint16_t, 3>{};
          for (uint16_t c : grb) out.put_bits(c, w);
        } else {
          const uint16_t c = entry(i);
          put_scaled(out, c >> 10 & 31, w);
          put_scaled(out, c >> 5 & 31, w);
          put_scaled(out, c & 31, w);
        }
      }
    }
  }
}

}  // namespace pic_encoder
