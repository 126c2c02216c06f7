// The pixel stream: a sequence of runs. Each run is a length L (the variable
// length code of the bit reader), L - 1 cells that repeat the current colour,
// one cell with a new colour, and a chain flag; a chain carries the new
// colour down the following lines, one sideways step (-2..+2) per line.
//
// Colours are 15-bit (green 14-10, red 9-5, blue 4-0) and held in the line
// ring as PixelWords (the colour shifted left by one; bit 0 marks a cell that
// a chain filled ahead of the decoder). New colours go through a 128-slot
// cache ordered by last use, which the stream addresses by slot number.
#include "pic/decoder.h"

#include <algorithm>

#include "pic/bit_reader.h"
#include "pic/decode_loop.h"
#include "platform/memory.h"

namespace tavlo {

LineRing line_ring;
ChainMap chain_map;
ColourCache colour_cache;

namespace {

// A component narrower than 5 bits widened by repeating its bits, so that
// its largest value is full intensity.
int widen(unsigned value, unsigned width) {
  if (width == 0) return 0;
  unsigned result = 0;
  unsigned have = 0;
  while (have < 5) {
    result = (result << width) | value;
    have += width;
  }
  return static_cast<int>(result >> (have - 5));
}

// A direct-colour component of any width as a 5-bit intensity: wider ones
// keep their top 5 bits.
int read_component(unsigned width) {
  if (width == 5) return bits::read_bits(5);
  if (width < 5) return widen(bits::read_bits(width), width);
  return bits::read_field_top(width, 5);
}

inline PixelWord insert(uint16_t colour) {
  ColourCache& c = colour_cache;
  c.head = c.slots[c.head].next;
  c.slots[c.head].colour = colour;
  return static_cast<PixelWord>(colour << 1);
}

inline PixelWord hit(uint16_t slot) {
  ColourCache& c = colour_cache;
  ColourCacheEntry* s = c.slots;
  if (slot != c.head) {
    // Unlink the slot and put it right after the head, then make it the head:
    // the least recently used entry (the head's next) stays next in line.
    s[s[slot].prev].next = s[slot].next;
    s[s[slot].next].prev = s[slot].prev;
    const uint16_t after = s[c.head].next;
    s[after].prev = slot;
    s[slot].next = after;
    s[c.head].next = slot;
    s[slot].prev = c.head;
    c.head = slot;
  }
  return static_cast<PixelWord>(s[slot].colour << 1);
}

inline PixelWord cached_or_new(uint16_t (*read_new)()) {
  if (bits::read_bit()) return hit(bits::read_bits(7));
  return insert(read_new());
}

uint16_t read_new_direct() {
  const PictureInfo& p = picture_info;
  const unsigned n = p.component_bits;
  const unsigned id_low = p.type & 7;
  int green, red, blue;
  if (id_low == 3) {
    if (p.bits == 16) bits::read_bit();
    red = read_component(n);
    green = read_component(n);
    blue = read_component(n);
  } else if (id_low == 1 && p.bits == 16) {
    green = bits::read_bits(5);
    bits::read_bit();
    red = bits::read_bits(5);
    blue = bits::read_bits(5);
  } else {
    green = read_component(n);
    red = read_component(n);
    blue = read_component(n);
    if (p.flags & FlagPadBit) bits::read_bit();
  }
  return make_colour(red, green, blue);
}

uint16_t read_new_basic() { return bits::read_bits(15); }

inline PixelWord next_colour() {
  const PictureInfo& p = picture_info;
  if (p.flags == 0) return cached_or_new(read_new_basic);
  if (p.flags & FlagPalette) return PicturePalette[bits::read_bits(p.bits) & 0xFF];
  if (p.bits == 8) {
    // Direct 8-bit colour: green 3, red 3, blue 2 bits, as in the fixed
    // 3-3-2 palette; no cache.
    const int green = widen(bits::read_bits(3), 3);
    const int red = widen(bits::read_bits(3), 3);
    const int blue = widen(bits::read_bits(2), 2);
    return static_cast<PixelWord>(make_colour(red, green, blue) << 1);
  }
  return cached_or_new(read_new_direct);
}

}  // namespace

bool allocate_line_ring() {
  release_line_ring();
  line_ring.words = static_cast<PixelWord*>(
      platform::allocate_block(ring_lines * ring_width * sizeof(PixelWord)));
  return line_ring.words != nullptr;
}

void release_line_ring() {
  platform::release_block(line_ring.words);
  line_ring.words = nullptr;
}

void clear_line_ring() {
  if (line_ring.words) std::fill_n(line_ring.words, ring_lines * ring_width, PixelWord{0});
}

bool allocate_chain_map() {
  release_chain_map();
  const uint16_t row_words = static_cast<uint16_t>((picture_info.width + 3) / 4);
  // An empty picture still gets a (one-word) map, so nothing needs a special case.
  const std::size_t words = std::max<std::size_t>(1, std::size_t{row_words} * picture_info.height);
  void* block = platform::allocate_block(words * sizeof(uint16_t));
  if (!block) return false;
  chain_map = {static_cast<uint16_t*>(block), row_words, picture_info.height, 0};
  return true;
}

void release_chain_map() {
  platform::release_block(chain_map.words);
  chain_map = {};
}

void propagate_chains(int line) {
  const int width = picture_info.width;
  const PixelWord* current = ring_line(line);
  PixelWord* next = ring_line(line + 1);
  std::fill_n(next, width, PixelWord{0});
  ChainMap& m = chain_map;
  if (m.words && m.current_row < m.rows) {
    const uint16_t* row = m.words + std::size_t{m.current_row} * m.row_words;
    for (int w = 0; w < m.row_words; ++w) {
      int x = w * 4;
      for (unsigned codes = row[w]; codes != 0; codes >>= 4, ++x) {
        const int code = static_cast<int>(codes & 15);
        if (code == 0) continue;
        // Two chains through one pixel OR their codes; a code whose target
        // lies outside the line (6, 7, or 5 near the right edge) carries nothing.
        const int target = x + code - 3;
        if (target >= 0 && target < width) next[target] = current[x] | 1;
      }
    }
  }
  ++m.current_row;
}

void reset_colour_cache() {
  ColourCache& c = colour_cache;
  for (int i = 0; i < 128; ++i) {
    c.slots[i].colour = 0;
    c.slots[i].next = static_cast<uint16_t>((i + 1) & 127);
    c.slots[i].prev = static_cast<uint16_t>((i - 1) & 127);
  }
  c.head = 0;
}

PixelWord cache_insert(uint16_t colour) { return insert(colour); }
PixelWord cache_hit(uint16_t slot) { return hit(slot & 127); }
PixelWord read_colour() { return next_colour(); }

void record_chain(int x, int y) {
  const int width = picture_info.width;
  const int height = picture_info.height;
  ChainMap& m = chain_map;
  // Row y is the map's current row while the decoder is on line y. The code
  // for the move from line y to y + 1 goes into row y, at the chain's column
  // on line y; a chain that reaches the last line stores nothing more.
  uint16_t* row = m.words + static_cast<std::size_t>(y) * m.row_words;
  bool writing = true;
  for (;;) {
    int step;
    const unsigned pair = bits::read_pair();
    if (pair != 0) {
      step = static_cast<int>(pair) - 2;
    } else {
      if (bits::read_bit() == 0) return;
      step = bits::read_bit() ? 2 : -2;
    }
    const int next = x + step;
    if (next < 0 || next >= width) return;  // the rest of the chain is not read
    if (writing) {
      if (++y >= height) {
        writing = false;  // steps are still read, up to the end code
      } else {
        row[x >> 2] = static_cast<uint16_t>(row[x >> 2] | (step + 3) << ((x & 3) * 4));
        row += m.row_words;
      }
    }
    x = next;
  }
}

template <class Pass>
int decode_stream() {
  const int width = picture_info.width;
  const int height = picture_info.height;
  if (width == 0 || height == 0) return 0;  // an empty picture: nothing to read
  // x is the column filled last; a line is complete when the next cell
  // would lie past its end, so the end of the picture is found only there,
  // possibly in the middle of a run.
  int x = -1;
  int y = 0;
  PixelWord cur = 0;
  PixelWord* line = ring_line(0);
  for (;;) {
    // The cells before the new colour, counted in 32 bits: a length that
    // wrapped to 0 is a run of 2^32 - 1, which the picture's end cuts short.
    uint32_t run = bits::read_length() - 1;
    for (;;) {
      if (x + 1 == width) {
        if (Pass::line_done(y)) return 1;
        if (++y == height) return 0;
        x = -1;
        line = ring_line(y);
      }
      if (run == 0) break;
      const uint32_t room = static_cast<uint32_t>(width - 1 - x);
      const int n = static_cast<int>(std::min(run, room));
      // A run takes over the colour of any chained cell it meets.
      for (int i = x + 1; i <= x + n; ++i) {
        const PixelWord cell = line[i];
        if (cell != 0) cur = static_cast<PixelWord>(cell & ~1u);
        line[i] = cur;
        Pass::stored(cur);
      }
      x += n;
      run -= static_cast<uint32_t>(n);
    }
    ++x;
    cur = next_colour();
    line[x] = cur;
    Pass::stored(cur);
    Pass::colour_read(cur);
    if (bits::read_bit()) record_chain(x, y);
  }
}

template int decode_stream<DisplayPass>();
template int decode_stream<PreloadPass>();

int decode_picture() { return decode_stream<DisplayPass>(); }

}  // namespace tavlo
