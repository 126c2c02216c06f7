// The PIC decoder: one object holding everything a picture's decoding needs
// (bit reader, header, colour cache, line ring, chain map), so decoders share
// nothing and several may run at once.
//
// The pixel stream is a sequence of runs. Each run is a length L, L - 1
// cells that repeat the current colour, one cell with a new colour, and a
// chain flag; a chain carries the new colour down the following lines, one
// sideways step (-2..+2) per line. New colours go through a 128-slot cache
// ordered by last use, which the stream addresses by slot number.
//
// Decoded lines live in a ring of 8 as PixelWords. Until its line is
// complete, bit 0 marks a cell that holds a colour: a new colour, or one a
// chain carried ahead of the decoder (fill_line then fills the rest). Lines
// go to a consumer given at compile time (decode_loop.h), which sees each
// line as soon as it is complete.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pic/bit_reader.h"
#include "pic/header.h"

namespace tavlo::pic {

// Zero-filled blocks; release takes what allocate gave (or null).
struct Allocator {
  void* (*allocate)(void* user, std::size_t bytes) = nullptr;
  void (*release)(void* user, void* block) = nullptr;
  void* user = nullptr;
};

// 128 colours in a ring linked by index, ordered by last use: the head is
// the most recently used slot, its next the least. (Links of 16 bits, not
// bytes: stores through byte types could alias anything, which would keep
// the bit reader's window out of registers.)
struct ColourCache {
  uint16_t colour[128];
  uint16_t prev[128];
  uint16_t next[128];
  uint16_t head;
};

// One 4-bit chain code per pixel, kept in blocks of 32 rows x 256 columns
// that exist only where a chain has been, so a picture's size alone costs
// almost nothing. Blocks come as chains reach them and are reused once the
// decoder has passed their rows. A reserved map takes them from one slab,
// allocated at the start so that memory cannot run short halfway; the slab's
// pages that are never handed out are never touched.
constexpr int chain_block_rows = 32;
constexpr int chain_block_columns = 256;
constexpr int chain_row_words = chain_block_columns / 4;
constexpr int chain_block_words = chain_block_rows * chain_row_words;
struct ChainMap {
  uint16_t** blocks = nullptr;  // band * column_blocks + column block
  int bands = 0;
  int column_blocks = 0;
  uint16_t* slab = nullptr;   // all blocks, when reserved
  std::size_t slab_used = 0;  // blocks of the slab handed out
  uint16_t* spare = nullptr;  // blocks to reuse, linked through their first bytes
};

struct Decoder {
  BitReader reader;
  Limits limits;
  Allocator allocator;
  Header header;
  Error error = Error::none;
  ColourCache cache;
  PixelWord* ring = nullptr;  // 8 lines of ring_width cells
  int ring_width = 0;
  ChainMap chains;
  int lines = 0;  // lines to decode: the height, or fewer when the caller cuts it
  // Where decoding stands between calls: the line being read, the last cell
  // read and the rest of the current run.
  int y = 0;
  int x = -1;
  uint32_t run = 0;
  bool in_run = false;
};

void init_decoder(Decoder& d);  // default allocator and limits, nothing held
void release_chain_map(Decoder& d);
void release_decoder(Decoder& d);  // gives back every block; the decoder can be used again
// A new picture from this source: reader, cache and position as new.
void set_source(Decoder& d, const ByteSource& source);

// The header; d.error keeps the error for later calls.
Error read_header(Decoder& d);

// Room for lines of up to `width` cells, for callers that want every
// allocation made up front.
Error reserve_ring(Decoder& d, int width);
// Before the pixel stream: `lines` (at most the height) lines will be
// decoded; with reserve the whole chain map is allocated now.
Error start_decoding(Decoder& d, int lines, bool reserve);

inline PixelWord* ring_line(const Decoder& d, int y) { return d.ring + (y & 7) * d.ring_width; }

void reset_colour_cache(ColourCache& cache);

// With GCC on x86-64 the fast decoding loop is built a second time, for
// processors with the x86-64-v3 instructions (BMI2, LZCNT, AVX2, ...).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TAVLO_PIC_V3_LOOP 1
bool has_x86_64_v3();
#else
#define TAVLO_PIC_V3_LOOP 0
#endif

inline PixelWord cache_insert(ColourCache& c, uint16_t colour) {
  // The head's next is the least recently used slot.
  c.head = c.next[c.head];
  c.colour[c.head] = colour;
  return static_cast<PixelWord>(colour << 1);
}

// Choices as good as random, made without a branch: `a` when x equals y (or
// when the top bit of w is set), else `b`. GCC makes branches of some
// conditional expressions, so on x86-64 they are conditional moves; the
// masks elsewhere.
inline uint32_t pick_if_equal(uint32_t x, uint32_t y, uint32_t a, uint32_t b) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("cmp %2, %3\n\tcmove %1, %0" : "+r"(b) : "r"(a), "r"(y), "r"(x) : "cc");
  return b;
#else
  const uint32_t equal = 0u - static_cast<uint32_t>(x == y);
  return (a & equal) | (b & ~equal);
#endif
}
inline uint32_t pick_if_top_bit(uint64_t w, uint32_t a, uint32_t b) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("test %2, %2\n\tcmovs %1, %0" : "+r"(b) : "r"(a), "r"(w) : "cc");
  return b;
#else
  const auto top = static_cast<uint32_t>(static_cast<int64_t>(w) >> 63);
  return (a & top) | (b & ~top);
#endif
}

// The cache's head and least recently used slot (the head's next), which
// the fast decoding loop keeps in registers so that a run's colour waits on
// no store of the run before.
struct CacheEnds {
  unsigned head;
  unsigned lru;
};

// Makes a slot the most recently used one: it is unlinked and put right
// after the head, then made the head. The slot after it is the least
// recently used one, which stays the same unless it was the slot itself;
// then the links are as they were and only the head moves.
inline void move_to_head(ColourCache& c, CacheEnds& ends, unsigned slot) {
  if (slot == ends.head) return;
  const uint32_t lru_next = c.next[ends.lru];
  const uint32_t before = c.prev[slot];
  const uint32_t after_slot = c.next[slot];
  c.next[before] = static_cast<uint16_t>(after_slot);
  c.prev[after_slot] = static_cast<uint16_t>(before);
  const uint32_t after = pick_if_equal(slot, ends.lru, lru_next, ends.lru);
  c.prev[after] = static_cast<uint16_t>(slot);
  c.next[slot] = static_cast<uint16_t>(after);
  c.next[ends.head] = static_cast<uint16_t>(slot);
  c.prev[slot] = static_cast<uint16_t>(ends.head);
  ends.head = slot;
  ends.lru = after;
}

inline PixelWord cache_hit(ColourCache& c, unsigned slot) {
  slot &= 127;
  CacheEnds ends{c.head, c.next[c.head]};
  move_to_head(c, ends, slot);
  c.head = static_cast<uint16_t>(ends.head);
  return static_cast<PixelWord>(c.colour[slot] << 1);
}

uint16_t* make_chain_block(uint16_t*& block, Decoder& d);  // null when memory is short

// The chain map's block for a row and column, made on first use.
inline uint16_t* chain_block(Decoder& d, int row, int x) {
  ChainMap& m = d.chains;
  uint16_t*& block = m.blocks[static_cast<unsigned>(row) / chain_block_rows * m.column_blocks +
                              static_cast<unsigned>(x) / chain_block_columns];
  return block ? block : make_chain_block(block, d);
}

namespace detail {

// A chain step from the next bits: 01 -1, 10 0, 11 +1, 000 end, 0010 -2,
// 0011 +2. Both tables are 64-bit constants, read with a shift rather than
// a load, since every step waits on the one before: the code (step + 3, 0
// for the end) in 4 bits for each value of the next 4 bits, and the code's
// length in 8 bits for each value of the next 3, which is all it depends on.
constexpr uint64_t step_codes() {
  uint64_t table = 0;
  for (unsigned bits = 0; bits < 16; ++bits) {
    const unsigned pair = bits >> 2;
    const unsigned code = pair != 0 ? pair + 1 : bits == 2 ? 1 : bits == 3 ? 5 : 0;
    table |= uint64_t{code} << (4 * bits);
  }
  return table;
}
constexpr uint64_t step_lengths() {
  uint64_t table = 0;
  for (unsigned bits = 0; bits < 8; ++bits)
    table |= uint64_t{bits >= 2 ? 2u : bits == 1 ? 4u : 3u} << (8 * bits);
  return table;
}
inline constexpr uint64_t step_code_table = step_codes();
inline constexpr uint64_t step_length_table = step_lengths();

// The next step's code (step + 3), or 0 for the end code.
template <class Bits>
[[gnu::always_inline]] inline int read_step(Bits& r) {
  if (r.count < 4) refill(r);
  if (r.count >= 4) {
    const uint64_t w = r.window;
    const auto code = static_cast<int>(step_code_table >> (w >> 58 & 60) & 15);
    // The entry's byte and the ones above it: a shift takes only its low 6 bits.
    const auto length = static_cast<int>(step_length_table >> (w >> 58 & 56));
    r.window = w << (length & 63);
    r.count -= length & 7;
    return code;
  }
  // Near the end of a chunk: only the bits the code has, so the next chunk
  // is read only when the code reaches into it.
  const unsigned pair = read_pair(r);
  if (pair != 0) return static_cast<int>(pair) + 1;
  if (read_bit(r) == 0) return 0;
  return read_bit(r) ? 5 : 1;
}

// A chain's steps a few at a time, as two groups of the next 6 bits each.
// A group's bits with the phase of its first column (x % 4) give the whole
// steps they hold (up to 3) and the codes to store for them, shifted to
// their nibbles, so that a step costs one OR into the map. The stores past
// a group's last step have value 0 (they leave their words as they are),
// so none waits on a branch on how many steps there are. The bits the two
// groups take come from a table of their own, by the next 12 bits alone:
// the next run's window waits only on that one load, not on the column.
constexpr int group_bits = 6;
constexpr int group_steps = 3;
struct StepGroup {
  uint8_t bits;                 // taken from the stream, the end code included
  uint8_t steps;                // whole steps, rows moved down
  int8_t move;                  // the column's change over the steps
  uint8_t go_on;                // 0 when the end code is among the bits, else all ones
  int16_t word[group_steps];    // each step's word in the map, from the first step's column's
  uint16_t value[group_steps];  // each step's code in its nibble
};
constexpr int chain_bits = 2 * group_bits;
constexpr int chain_steps = 2 * group_steps;
constexpr uint8_t chain_ends = 16;  // in a taken_bits entry, beside the bits
struct StepGroups {
  StepGroup group[4 << group_bits];     // phase << group_bits | bits
  uint8_t taken_bits[1 << chain_bits];  // both groups' bits, and chain_ends
  constexpr StepGroups() : group{}, taken_bits{} {
    for (int phase = 0; phase < 4; ++phase)
      for (unsigned bits = 0; bits < 1u << group_bits; ++bits) {
        StepGroup& g = group[phase << group_bits | bits];
        int at = 0;    // bits decoded
        int move = 0;  // from the first step's column
        bool end = false;
        const auto bit = [&](int i) { return bits >> (group_bits - 1 - i) & 1; };
        while (g.steps < group_steps && at + 2 <= group_bits) {
          int code, size;
          const unsigned pair = bit(at) << 1 | bit(at + 1);
          if (pair != 0) {
            code = static_cast<int>(pair) + 1;
            size = 2;
          } else if (at + 3 > group_bits) {
            break;
          } else if (bit(at + 2) == 0) {
            end = true;
            at += 3;
            break;
          } else if (at + 4 > group_bits) {
            break;
          } else {
            code = bit(at + 3) ? 5 : 1;
            size = 4;
          }
          const int column = phase + move;  // -4..7: words -1..1 from the first step's
          g.word[g.steps] = static_cast<int16_t>(g.steps * chain_row_words + (column + 8) / 4 - 2);
          g.value[g.steps] = static_cast<uint16_t>(code << (column + 8) % 4 * 4);
          move += code - 3;
          at += size;
          ++g.steps;
        }
        g.bits = static_cast<uint8_t>(at);
        g.move = static_cast<int8_t>(move);
        g.go_on = end ? 0 : 0xFF;
        // The stores of value 0 go to words of their own rows.
        for (int i = g.steps; i < group_steps; ++i)
          g.word[i] = static_cast<int16_t>(i * chain_row_words + (phase + move + 8) / 4 - 2);
      }
    // The second group starts where the first ends; after an end code it is
    // group 0, whose bits are an end code at once: no steps, nothing stored.
    for (unsigned bits = 0; bits < 1u << chain_bits; ++bits) {
      const StepGroup& first = group[bits >> group_bits];
      const StepGroup& second =
          group[(bits << first.bits >> group_bits & ((1u << group_bits) - 1)) & first.go_on];
      const bool end = !first.go_on || !second.go_on;
      taken_bits[bits] = static_cast<uint8_t>(
          (first.go_on ? first.bits + second.bits : first.bits) | (end ? chain_ends : 0));
    }
  }
};
inline constexpr StepGroups step_groups;

// A step of 2 columns has a 4-bit code and one of 1 a 2-bit code, so the
// groups' 12 bits move a chain at most 6 columns either way, and the column
// of their last step (the code before it taking 2 bits at least) lies at
// most 5 away.
constexpr int store_reach = chain_bits / 2 - 1;
constexpr int step_reach = chain_bits / 2;
}  // namespace detail

// What every chain that starts on line y needs of the chain map: its band's
// blocks, the line's row in them and the rows they hold from there on,
// before the band's end or the last line to decode (0: none, the last line);
// and the columns from step_reach on where the groups stay inside the line.
struct ChainBand {
  uint16_t* const* blocks;
  int offset;
  int rows_left;
  unsigned group_columns;
};
inline ChainBand chain_band(const Decoder& d, int y) {
  const int band_row = y % chain_block_rows;
  const int width = d.header.width;
  return {d.chains.blocks + y / chain_block_rows * d.chains.column_blocks,
          band_row * chain_row_words, std::min(d.lines - 1 - y, chain_block_rows - band_row),
          static_cast<unsigned>(std::max(width - 2 * detail::step_reach, 0))};
}

// Reads one chain's steps and stores their codes; called with the column and
// line of the pixel that starts the chain, and that line's chain_band.
template <class Bits>
[[gnu::always_inline]] inline void record_chain(Decoder& d, Bits& r, const ChainBand& band, int x,
                                                int y) {
  // Row y's words in the block of column x, looked up again only when the
  // chain enters another block: a new band of rows, or another 256 columns.
  uint16_t* row = nullptr;
  int rows_left = 0;  // in the block from row y on
  unsigned block_first = 0;
  // The groups are taken where they stay inside the line and the block.
  // They cannot take a chain into the next block's columns without landing
  // where they are not taken, so the block is looked up again.
  using detail::step_reach;
  using detail::store_reach;
  const auto enter_block = [&](uint16_t* block, int offset, int rows) {
    row = block + offset;
    rows_left = rows;
    block_first = static_cast<unsigned>(x) & ~unsigned{chain_block_columns - 1};
  };
  // The chain's first block, when there is one already, so that its first
  // steps can be groups too. (A block is made only by a step stored in it.)
  if (band.rows_left > 0) {
    if (uint16_t* block = band.blocks[static_cast<unsigned>(x) / chain_block_columns])
      enter_block(block, band.offset, band.rows_left);
  }
  for (;;) {
    if (rows_left >= detail::chain_steps &&
        ((static_cast<unsigned>(x) - store_reach) & (chain_block_columns - 1)) <
            chain_block_columns - 2 * store_reach &&
        static_cast<unsigned>(x) - step_reach < band.group_columns) {
      if (r.count < detail::chain_bits) refill(r);
      if (r.count >= detail::chain_bits) {
        using detail::group_bits;
        const uint64_t w = r.window;
        const unsigned taken = detail::step_groups.taken_bits[w >> (64 - detail::chain_bits)];
        const detail::StepGroup& first =
            detail::step_groups.group[(x & 3) << group_bits | w >> (64 - group_bits)];
        const int middle = x + first.move;
        const detail::StepGroup& second =
            detail::step_groups
                .group[((middle & 3) << group_bits | (w << first.bits >> (64 - group_bits))) &
                       first.go_on];
        uint16_t* const first_words = row + (x & (chain_block_columns - 1)) / 4;
        uint16_t* const second_words =
            row + first.steps * chain_row_words + (middle & (chain_block_columns - 1)) / 4;
        const auto store = [](uint16_t* words, const detail::StepGroup& group) {
#pragma GCC unroll 8
          for (int i = 0; i < detail::group_steps; ++i) {
            uint16_t& word = words[group.word[i]];
            word = static_cast<uint16_t>(word | group.value[i]);
          }
        };
        store(first_words, first);
        store(second_words, second);
        skip(r, static_cast<int>(taken & (detail::chain_ends - 1)));
        if (taken & detail::chain_ends) return;
        const int steps = first.steps + second.steps;
        x = middle + second.move;
        y += steps;
        row += steps * chain_row_words;
        rows_left -= steps;
        continue;
      }
    }
    const int code = detail::read_step(r);
    if (code == 0) return;
    const unsigned next = static_cast<unsigned>(x + code - 3);
    // The rest of a chain that leaves the line is not read. (Unsigned, so
    // that one comparison finds both sides.)
    if (next >= d.header.width) return;
    // The code for the move from line y to y + 1 goes into row y, at the
    // chain's column on line y. Nothing is stored for the last line to
    // decode, but the steps are still read, up to the end code.
    if (y < d.lines - 1) {
      const unsigned column = static_cast<unsigned>(x);
      if (rows_left == 0 || column - block_first >= chain_block_columns) {
        uint16_t* block = chain_block(d, y, x);
        if (!block) {
          // Out of memory: the stream stops here and the decoder reports it.
          d.error = Error::memory;
          mark_failed(r);
          return;
        }
        const ChainBand here = chain_band(d, y);
        enter_block(block, here.offset, here.rows_left);
      }
      uint16_t& word = row[column % chain_block_columns / 4];
      word = static_cast<uint16_t>(word | code << (column % 4 * 4));
      row += chain_row_words;
      --rows_left;
      ++y;
    }
    x = static_cast<int>(next);
  }
}
template <class Bits>
[[gnu::always_inline]] inline void record_chain(Decoder& d, Bits& r, int x, int y) {
  record_chain(d, r, chain_band(d, y), x, y);
}
inline void record_chain(Decoder& d, int x, int y) { record_chain(d, d.reader, x, y); }
// Carries the chained cells of completed line y into ring line y + 1
// (cleared first), marked.
void propagate_chains(Decoder& d, int y);
// Its carrying alone, into a cleared line: on x86 sixteen cells at a time;
// the plain loop is the other targets' and the reference the tests compare
// it with.
void carry_codes(const Decoder& d, int y, PixelWord* next);
void carry_codes_plain(const Decoder& d, int y, PixelWord* next);

// A line whose runs are all read holds marked cells (bit 0 set): each new
// colour, and each chained cell that no new colour replaced; its other cells
// are 0. Each of those takes the colour of the last marked cell before it,
// or `carry` (the colour the line before ends with) where there is none:
// the colour its run repeats, which a chained cell takes over. The marks
// are cleared. On x86 this works eight or sixteen cells at a time; the
// plain loop is the other targets' and the reference the tests compare it
// with.
void fill_line(PixelWord* line, int width, PixelWord carry);
void fill_line_plain(PixelWord* line, int width, PixelWord carry);

}  // namespace tavlo::pic
