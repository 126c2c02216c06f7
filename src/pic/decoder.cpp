#include "pic/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

namespace {

// The block of a band and column block, made on first use: null when
// memory is short.
uint16_t* chain_block(Decoder& d, int band, int column_block) {
  ChainMap& m = d.chains;
  uint16_t*& block = m.blocks[band * m.column_blocks + column_block];
  if (block) return block;
  if (m.spare) {
    block = m.spare;
    std::memcpy(&m.spare, block, sizeof m.spare);
    std::memset(block, 0, block_bytes);
  } else {
    block = static_cast<uint16_t*>(allocate(d, block_bytes));
  }
  return block;
}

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
  d.cur = 0;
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
  d.ring = static_cast<PixelWord*>(allocate(d, std::size_t{8} * std::max(width, 1) * sizeof(PixelWord)));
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

void reset_colour_cache(ColourCache& c) {
  for (int i = 0; i < 128; ++i) {
    c.colour[i] = 0;
    c.next[i] = static_cast<uint16_t>((i + 1) & 127);
    c.prev[i] = static_cast<uint16_t>((i - 1) & 127);
  }
  c.head = 0;
}

namespace {

// A chain step from the next bits: 01 -1, 10 0, 11 +1, 000 end, 0010 -2,
// 0011 +2. Entries: step + 3 (0 for the end) in the low 4 bits, the code's
// length above.
constexpr uint8_t step_entry(int step, int length) {
  return static_cast<uint8_t>((step == 9 ? 0 : step + 3) | length << 4);
}
constexpr uint8_t step_table[16] = {
    step_entry(9, 3),  step_entry(9, 3),  step_entry(-2, 4), step_entry(2, 4),
    step_entry(-1, 2), step_entry(-1, 2), step_entry(-1, 2), step_entry(-1, 2),
    step_entry(0, 2),  step_entry(0, 2),  step_entry(0, 2),  step_entry(0, 2),
    step_entry(1, 2),  step_entry(1, 2),  step_entry(1, 2),  step_entry(1, 2),
};

// The next step's code (step + 3), or 0 for the end code.
inline int read_step(BitReader& r) {
  if (r.count < 4) refill(r);
  if (r.count >= 4) {
    const uint8_t entry = step_table[peek(r, 4)];
    skip(r, entry >> 4);
    return entry & 15;
  }
  // Near the end of a chunk: only the bits the code has, so the next chunk
  // is read only when the code reaches into it.
  const unsigned pair = read_pair(r);
  if (pair != 0) return static_cast<int>(pair) + 1;
  if (read_bit(r) == 0) return 0;
  return read_bit(r) ? 5 : 1;
}

}  // namespace

void record_chain(Decoder& d, int x, int y) {
  BitReader& r = d.reader;
  const int width = d.header.width;
  // The code for the move from line y to y + 1 goes into row y, at the
  // chain's column on line y; nothing is stored for the last line to decode,
  // but the steps are still read, up to the end code.
  bool writing = true;
  for (;;) {
    const int code = read_step(r);
    if (code == 0) return;
    const int next = x + code - 3;
    if (next < 0 || next >= width) return;  // the rest of the chain is not read
    if (writing) {
      if (y + 1 >= d.lines) {
        writing = false;
      } else {
        uint16_t* block = chain_block(d, y / chain_block_rows, x / chain_block_columns);
        if (!block) {
          // Out of memory: stop the stream here; the decoder reports it.
          d.error = Error::memory;
          r.failed = true;
          return;
        }
        const int column = x % chain_block_columns;
        uint16_t& word = block[(y % chain_block_rows) * chain_row_words + column / 4];
        word = static_cast<uint16_t>(word | code << ((column & 3) * 4));
        ++y;
      }
    }
    x = next;
  }
}

void propagate_chains(Decoder& d, int y) {
  const int width = d.header.width;
  const PixelWord* current = ring_line(d, y);
  PixelWord* next = ring_line(d, y + 1);
  std::fill_n(next, width, PixelWord{0});
  ChainMap& m = d.chains;
  const int band = y / chain_block_rows;
  if (!m.blocks || band >= m.bands) return;
  uint16_t* const* blocks = m.blocks + band * m.column_blocks;
  // A code whose target lies outside the line (6 or 7, which two chains
  // through one pixel OR together, or a step past an edge) carries nothing:
  // its cell goes to a sink, so the loop has no branch on the codes.
  PixelWord sink;
  for (int c = 0; c < m.column_blocks; ++c) {
    if (!blocks[c]) continue;
    const uint16_t* row = blocks[c] + (y % chain_block_rows) * chain_row_words;
    const int first = c * chain_block_columns;
    for (int w = 0; w < chain_row_words && first + w * 4 < width; w += 4) {
      uint64_t four;
      std::memcpy(&four, row + w, sizeof four);
      if (four == 0) continue;
      const int x0 = first + w * 4;
      // Codes stand only at columns inside the line.
      const int columns = std::min(16, width - x0);
      for (int i = 0; i < columns; ++i, four >>= 4) {
        const int code = static_cast<int>(four & 15);
        const int target = x0 + i + code - 3;
        const bool carries = code != 0 && target >= 0 && target < width;
        *(carries ? next + target : &sink) = static_cast<PixelWord>(current[x0 + i] | 1);
      }
    }
  }
  if (y % chain_block_rows == chain_block_rows - 1) retire_band(d, band);
}

}  // namespace tavlo::pic
