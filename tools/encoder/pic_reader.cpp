/*
 * Decodes a PIC file into its header fields and 15-bit colours, using the same cache and picture
 * models as the encoder. The header is read first, because it fixes the colour form and the size;
 * after it come run lengths, colours and optional chains in turn. All helpers advance one shared
 * bit position, so the order of their calls is the file's layout, and reading past the end throws
 * ReadError.
 */
#include "encoder/pic_reader.h"

#include "encoder/cache_model.h"
#include "encoder/colour_form.h"
#include "encoder/picture_model.h"

namespace pic_encoder {

namespace {

class BitSource {
 public:
  explicit BitSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  unsigned bit() {
    if (position_ >= bytes_.size() * 8) throw ReadError("file read error");
    // The highest bit of a byte comes first: position 9 is the second highest bit of byte 1.
    const unsigned b = bytes_[position_ / 8] >> (7 - position_ % 8) & 1;
    ++position_;
    return b;
  }
  // Only the last 32 bits of a longer field remain, as in the viewer.
  uint32_t bits(unsigned count) {
    uint32_t value = 0;
    while (count-- > 0) value = value << 1 | bit();
    return value;
  }
  // Ones up to a 0 bit set the width k. A lone 0 gives k = 1 and lengths 1 to 2; the bits 1, 0
  // give k = 2 and base 4, so a following 01 makes 1 + 4 - 1 = 4.
  uint32_t length() {
    unsigned k = 1;
    while (bit()) ++k;
    // Shifting a 32-bit value by 32 or more is undefined, so the base is set to 0, what the power
    // of two leaves in 32 bits.
    const uint32_t base = k >= 32 ? 0 : uint32_t{1} << k;
    return bits(k) + base - 1;
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
};

uint16_t colour_of(unsigned green, unsigned red, unsigned blue) {
  return static_cast<uint16_t>((green & 31) << 10 | (red & 31) << 5 | (blue & 31));
}

// A component of a direct colour or of the extended palette: the top 5
// bits of a wider field.
unsigned top_five(BitSource& in, unsigned width) {
  if (width <= 5) return in.bits(width);
  const unsigned top = in.bits(5);
  // The low bits are read only to move past them: an 8-bit 11010110 yields 11010, which is 26.
  for (unsigned i = 5; i < width; ++i) in.bit();
  return top;
}

void read_header(BitSource& in, HeaderFields& h) {
  for (char c : std::string_view("PIC"))
    if (in.bits(8) != static_cast<uint8_t>(c)) throw ReadError("no PIC file");
  for (uint8_t b; (b = static_cast<uint8_t>(in.bits(8))) != 0x1A;)
    h.comment += static_cast<char>(b);
  while (in.bits(8) != 0) {
  }
  h.mode = static_cast<uint8_t>(in.bits(8));
  h.id = static_cast<uint8_t>(in.bits(8));
  h.depth = static_cast<uint16_t>(in.bits(16));
  h.width = static_cast<uint16_t>(in.bits(16));
  h.height = static_cast<uint16_t>(in.bits(16));
  if (h.width > 768) throw ReadError("size over");
  // A picture too wide is refused, but one too tall is cut, and the header handed back says 512 as
  // well.
  if (h.height > 512) h.height = 512;
  const unsigned bits = h.depth & 0xFF;
  if (has_plain_palette(h.mode, h.id, h.depth)) {
    for (uint32_t i = 0; i < (uint32_t{1} << bits); ++i) {
      const auto entry = static_cast<uint16_t>(in.bits(16) >> 1);
      // Later entries are still read to keep the position right, but read_colour masks an index to
      // 8 bits and could not reach them.
      if (i < 256) h.palette.push_back(entry);
    }
  }
  if (h.id == 15) {
    h.position_x = static_cast<uint16_t>(in.bits(16));
    h.second_field = static_cast<uint16_t>(in.bits(16));
    in.bits(16);
    if (has_extended_palette(h.id, h.depth)) {
      h.palette_component_bits = static_cast<uint8_t>(in.bits(8));
      const unsigned w = h.palette_component_bits;
      for (uint32_t i = 0; i < (uint32_t{1} << bits); ++i) {
        // Green and red are read in statements of their own because C++ leaves the order of
        // evaluating function arguments open.
        const unsigned green = top_five(in, w);
        const unsigned red = top_five(in, w);
        h.palette.push_back(colour_of(green, red, top_five(in, w)));
      }
    }
  }
}

uint16_t read_new_colour(BitSource& in, const ColourForm& form) {
  const unsigned n = form.component_bits;
  if (n < 5) throw ReadError("direct colour narrower than 5 bits is not modelled");
  in.bits(form.bits_before);
  unsigned green, red, blue;
  switch (form.order) {
    case ComponentOrder::red_green_blue:
      red = top_five(in, n);
      green = top_five(in, n);
      blue = top_five(in, n);
      break;
    case ComponentOrder::green_gap_red_blue:
      green = in.bits(5);
      in.bit();
      red = in.bits(5);
      blue = in.bits(5);
      break;
    default:
      green = top_five(in, n);
      red = top_five(in, n);
      blue = top_five(in, n);
      break;
  }
  in.bits(form.bits_after);
  return colour_of(green, red, blue);
}

uint16_t read_colour(BitSource& in, const ColourForm& form, const HeaderFields& h,
                     CacheModel& cache) {
  switch (form.kind) {
    case ColourKind::palette: {
      const unsigned index = in.bits(form.depth) & 0xFF;
      return index < h.palette.size() ? h.palette[index] : 0;
    }
    case ColourKind::packed_332:
      throw ReadError("direct 8-bit colour is not modelled");
    case ColourKind::cached:
      break;
  }
  if (in.bit()) return cache.hit(in.bits(7));
  const uint16_t colour = read_new_colour(in, form);
  cache.insert(colour);
  return colour;
}

// One chain step, or false at the end code.
bool read_step(BitSource& in, int& step) {
  const unsigned pair = in.bits(2);
  if (pair != 0) {
    // Pairs 1, 2 and 3 mean steps -1, 0 and 1. Pair 0 is an escape: a 0 bit after it ends the
    // chain, a 1 bit leads to one more bit choosing -2 or 2.
    step = static_cast<int>(pair) - 2;
    return true;
  }
  if (in.bit() == 0) return false;
  step = in.bit() ? 2 : -2;
  return true;
}

}  // namespace

DecodedPicture read_pic(std::span<const uint8_t> file) {
  BitSource in(file);
  DecodedPicture picture;
  HeaderFields& h = picture.header;
  read_header(in, h);
  const ColourForm form = colour_form(h.mode, h.id, h.depth);
  CacheModel cache;
  PictureModel model(h.width, h.height);
  if (h.width > 0 && h.height > 0) {
    for (;;) {
      const uint32_t length = in.length();
      bool more = true;
      // L - 1 cells of the run, counted in 32 bits as the viewer counts them.
      for (uint32_t left = length - 1; left > 0 && (more = model.advance()); --left)
        model.run_pixel();
      // A length of 3 fills two cells and gives the third a new colour. When the picture is full
      // first, no colour is read, which is why the encoder's last length is one more than the
      // pixels left.
      if (!more || !model.advance()) break;
      model.colour_pixel(read_colour(in, form, h, cache));
      if (in.bit()) {
        model.begin_chain();
        // A step the model rejects also ends the chain, and the next bit then begins a run length.
        for (int step; read_step(in, step) && model.chain_step(step);) {
        }
      }
    }
  }
  picture.colours = model.colours();
  return picture;
}

}  // namespace pic_encoder
