#include "pic/decoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavlo::pic {

namespace {

void* default_allocate(void*, std::size_t bytes) { return std::calloc(1, bytes); }
void default_release(void*, void* block) { std::free(block); }

void* allocate(Decoder& d, std::size_t bytes) {
  return d.allocator.allocate(d.allocator.user, bytes);
}
void release(Decoder& d, void* block) {
  if (block) d.allocator.release(d.allocator.user, block);
}

constexpr std::size_t block_bytes = chain_block_words * sizeof(uint16_t);

// The decoder has passed the band's rows: its blocks are free for later bands.
void retire_band(Decoder& d, int band) {
  ChainMap& m = d.chains;
  if (m.slab) return;
  for (int c = 0; c < m.column_blocks; ++c) {
    uint16_t*& block = m.blocks[band * m.column_blocks + c];
    if (!block) continue;
    std::memcpy(block, &m.spare, sizeof m.spare);
    m.spare = block;
    block = nullptr;
  }
}

}  // namespace

void release_chain_map(Decoder& d) {
  ChainMap& m = d.chains;
  if (m.blocks && !m.slab)
    for (int i = 0; i < m.bands * m.column_blocks; ++i) release(d, m.blocks[i]);
  while (m.spare) {
    uint16_t* block = m.spare;
    std::memcpy(&m.spare, block, sizeof m.spare);
    release(d, block);
  }
  release(d, m.slab);
  release(d, m.blocks);
  m = ChainMap{};
}

// The block was not made yet: a spare one, or a new one.
uint16_t* make_chain_block(uint16_t*& block, Decoder& d) {
  ChainMap& m = d.chains;
  if (m.spare) {
    block = m.spare;
    std::memcpy(&m.spare, block, sizeof m.spare);
    std::memset(block, 0, block_bytes);
  } else {
    block = static_cast<uint16_t*>(allocate(d, block_bytes));
  }
  return block;
}

void init_decoder(Decoder& d) {
  d.allocator = {default_allocate, default_release, nullptr};
  d.limits = Limits{};
  reset_colour_cache(d.cache);
}

void release_decoder(Decoder& d) {
  release_chain_map(d);
  release(d, d.ring);
  d.ring = nullptr;
  d.ring_width = 0;
}

void set_source(Decoder& d, const ByteSource& source) {
  release_chain_map(d);
  set_source(d.reader, source);
  d.header = Header{};
  d.error = Error::none;
  reset_colour_cache(d.cache);
  d.lines = 0;
  d.y = 0;
  d.x = -1;
  d.run = 0;
  d.in_run = false;
}

Error read_header(Decoder& d) {
  d.error = read_header(d.reader, d.limits, d.header);
  return d.error;
}

Error reserve_ring(Decoder& d, int width) {
  if (d.ring && d.ring_width >= width) return Error::none;
  release(d, d.ring);
  d.ring_width = 0;
  d.ring =
      static_cast<PixelWord*>(allocate(d, std::size_t{8} * std::max(width, 1) * sizeof(PixelWord)));
  if (!d.ring) return d.error = Error::memory;
  d.ring_width = std::max(width, 1);
  return Error::none;
}

Error start_decoding(Decoder& d, int lines, bool reserve) {
  const int width = d.header.width;
  d.lines = std::min(lines, int{d.header.height});
  if (reserve_ring(d, width) != Error::none) return d.error;
  // Each picture starts from an empty ring.
  std::fill_n(d.ring, std::size_t{8} * d.ring_width, PixelWord{0});
  release_chain_map(d);
  ChainMap& m = d.chains;
  const int bands = std::max(1, (d.lines + chain_block_rows - 1) / chain_block_rows);
  const int column_blocks = std::max(1, (width + chain_block_columns - 1) / chain_block_columns);
  const std::size_t count = std::size_t(bands) * column_blocks;
  m.blocks = static_cast<uint16_t**>(allocate(d, count * sizeof(uint16_t*)));
  if (!m.blocks) return d.error = Error::memory;
  m.bands = bands;
  m.column_blocks = column_blocks;
  if (reserve) {
    m.slab = static_cast<uint16_t*>(allocate(d, count * block_bytes));
    if (!m.slab) return d.error = Error::memory;
    for (std::size_t i = 0; i < count; ++i) m.blocks[i] = m.slab + i * chain_block_words;
  }
  return Error::none;
}

#if TAVLO_PIC_V3_LOOP
bool has_x86_64_v3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") != 0;
  }();
  return has;
}
#endif

void reset_colour_cache(ColourCache& c) {
  for (int i = 0; i < 128; ++i) {
    c.colour[i] = 0;
    c.next[i] = static_cast<uint16_t>((i + 1) & 127);
    c.prev[i] = static_cast<uint16_t>((i - 1) & 127);
  }
  c.head = 0;
}

namespace {

// Built a second time for x86-64-v3, like the fast decoding loop: TZCNT in
// place of BSF, and shifts by a count in any register.
[[gnu::always_inline]] inline void carry_codes(Decoder& d, int y, PixelWord* next) {
  const int width = d.header.width;
  const PixelWord* current = ring_line(d, y);
  ChainMap& m = d.chains;
  uint16_t* const* blocks = m.blocks + y / chain_block_rows * m.column_blocks;
  for (int c = 0; c < m.column_blocks; ++c) {
    if (!blocks[c]) continue;
    const uint16_t* row = blocks[c] + (y % chain_block_rows) * chain_row_words;
    const int first = c * chain_block_columns;
    for (int w = 0; w < chain_row_words && first + w * 4 < width; w += 4) {
      // Four words, sixteen cells: the code of column x0 + n in bits 4n..4n+3.
      uint64_t four;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&four, row + w, 8);
      } else {
        four = uint64_t{row[w]} | uint64_t{row[w + 1]} << 16 | uint64_t{row[w + 2]} << 32 |
               uint64_t{row[w + 3]} << 48;
      }
      if (four == 0) continue;
      const int x0 = first + w * 4;
      // Only the cells that have a code, left to right: a bit for each, the
      // lowest of its code's four, taken off one by one. Two chains through
      // one pixel OR their codes; a code whose target lies outside the line
      // (6, 7, or 5 near the right edge) carries nothing.
      for (uint64_t cells = (four | four >> 1 | four >> 2 | four >> 3) & 0x1111111111111111;
           cells != 0; cells &= cells - 1) {
        const int shift = std::countr_zero(cells);
        const int code = static_cast<int>(four >> shift & 15);
        const int x = x0 + shift / 4;
        // Unsigned, so that one comparison finds both sides.
        const auto target = static_cast<unsigned>(x + code - 3);
        if (target < static_cast<unsigned>(width))
          next[target] = static_cast<PixelWord>(current[x] | 1);
      }
    }
  }
}

[[gnu::noinline]] void carry_codes_baseline(Decoder& d, int y, PixelWord* next) {
  carry_codes(d, y, next);
}

#if TAVLO_PIC_V3_LOOP
[[gnu::noinline, gnu::target("arch=x86-64-v3")]] void carry_codes_v3(Decoder& d, int y,
                                                                     PixelWord* next) {
  carry_codes(d, y, next);
}
#endif

}  // namespace

void propagate_chains(Decoder& d, int y) {
  PixelWord* next = ring_line(d, y + 1);
  std::fill_n(next, d.header.width, PixelWord{0});
  const int band = y / chain_block_rows;
  if (!d.chains.blocks || band >= d.chains.bands) return;
#if TAVLO_PIC_V3_LOOP
  if (has_x86_64_v3())
    carry_codes_v3(d, y, next);
  else
#endif
    carry_codes_baseline(d, y, next);
  if (y % chain_block_rows == chain_block_rows - 1) retire_band(d, band);
}

void fill_line_plain(PixelWord* line, int width, PixelWord carry) {
  uint32_t cur = carry;
  for (int x = 0; x < width; ++x) {
    // Without a branch on the mark, which is as good as random.
    const uint32_t cell = line[x];
    const uint32_t marked = 0u - (cell & 1);
    cur = ((cell & ~1u) & marked) | (cur & ~marked);
    line[x] = static_cast<PixelWord>(cur);
  }
}

#ifdef __SSE2__
void fill_line(PixelWord* line, int width, PixelWord carry) {
  const __m128i one = _mm_set1_epi16(1);
  __m128i cur = _mm_set1_epi16(static_cast<short>(carry));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i cells;
    std::memcpy(&cells, line + x, 16);
    __m128i marked = _mm_cmpeq_epi16(_mm_and_si128(cells, one), one);
    // Unmarked cells are 0: each takes the cell 1, then 2, then 4 before it
    // while it has no colour of its own.
    __m128i colour = _mm_andnot_si128(one, cells);
    colour = _mm_or_si128(colour, _mm_andnot_si128(marked, _mm_slli_si128(colour, 2)));
    marked = _mm_or_si128(marked, _mm_slli_si128(marked, 2));
    colour = _mm_or_si128(colour, _mm_andnot_si128(marked, _mm_slli_si128(colour, 4)));
    marked = _mm_or_si128(marked, _mm_slli_si128(marked, 4));
    colour = _mm_or_si128(colour, _mm_andnot_si128(marked, _mm_slli_si128(colour, 8)));
    marked = _mm_or_si128(marked, _mm_slli_si128(marked, 8));
    colour = _mm_or_si128(colour, _mm_andnot_si128(marked, cur));
    std::memcpy(line + x, &colour, 16);
    // The last cell's colour in every lane.
    const __m128i high = _mm_shufflehi_epi16(colour, 0xFF);
    cur = _mm_unpackhi_epi64(high, high);
  }
  fill_line_plain(line + x, width - x, static_cast<PixelWord>(_mm_cvtsi128_si32(cur)));
}
#else
void fill_line(PixelWord* line, int width, PixelWord carry) { fill_line_plain(line, width, carry); }
#endif

}  // namespace tavlo::pic
