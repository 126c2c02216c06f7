#include "pic/decoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if TAVLO_PIC_V3_LOOP && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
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
  if (!m.slab) {  // a slab's blocks go with it
    if (m.blocks)
      for (int i = 0; i < m.bands * m.column_blocks; ++i) release(d, m.blocks[i]);
    while (m.spare) {
      uint16_t* block = m.spare;
      std::memcpy(&m.spare, block, sizeof m.spare);
      release(d, block);
    }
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
  } else if (m.slab) {
    block = m.slab + m.slab_used++ * chain_block_words;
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
  }
  return Error::none;
}

#if TAVLO_PIC_V3_LOOP
// glibc answers from what its dynamic linker found out at start; asking the
// processor again (libgcc's way, by a constructor run at every start once it
// is linked in) traps to the hypervisor for each question on a virtual
// machine, about 85 us of a viewer's run.
bool has_x86_64_v3() {
#if __has_include(<sys/platform/x86.h>)
  static const bool has =
      CPU_FEATURE_ACTIVE(SSE3) && CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(SSE4_1) &&
      CPU_FEATURE_ACTIVE(SSE4_2) && CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(CMPXCHG16B) &&
      CPU_FEATURE_ACTIVE(LAHF64_SAHF64) && CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) &&
      CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(F16C) &&
      CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(MOVBE);
#else
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") != 0;
  }();
#endif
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

// Line y's codes, one at a time from left to right: each code carries its
// cell's colour to the cell its step leads to on line y + 1.
void carry_codes_plain(const Decoder& d, int y, PixelWord* next) {
  const int width = d.header.width;
  const PixelWord* current = ring_line(d, y);
  const ChainMap& m = d.chains;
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

#ifdef __SSE2__
namespace {

// The same carried the other way round, for sixteen cells of line y + 1 at
// a time without a branch decided by the picture: a cell t takes the colour
// of the rightmost cell x whose code leads to it (x + code - 3 = t), which
// is the cell the left-to-right order writes last. Codes are ORs of step
// codes 1 to 5, so at most 7: x lies from t - 4 to t + 2.
constexpr int carry_before = 4;  // a source lies up to 4 cells before its target
constexpr int carry_after = 2;   // ... or up to 2 after it

// Sixteen cells in one vector (two on processors without AVX2).
constexpr int carry_lanes = 16;
typedef uint16_t CarryCells __attribute__((vector_size(2 * carry_lanes)));
// A block row's codes of thirty-two cells, two to a byte.
typedef uint8_t CodeBytes __attribute__((vector_size(carry_lanes)));
constexpr CarryCells lane_numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A block column's codes of one row as the columns they lead to, one 16-bit
// cell each, with the cells of the blocks beside it that can reach into it:
// targets[i] is x + code - 3 (in 16 bits) for the column x = first -
// carry_before + i. So each of a group's seven comparisons is with the same
// columns, t to t + 15, not with a constant of its own. A cell without a
// code (past the line's ends and where no block is too) gets x - 3, which
// lies outside its reach.
struct CarryTargets {
  uint16_t targets[carry_before + chain_block_columns + carry_after];
};

uint16_t code_at(const uint16_t* row, int column) {
  return static_cast<uint16_t>(row[column / 4] >> (column % 4 * 4) & 15);
}

// Fills targets from the three blocks' rows (null where there is no block)
// and tells where they have codes: bit g + 1 for the cells of group g (16
// columns), bit 0 for the cells before the first group and bit 17 for those
// after the last. A picture with few chains skips most groups by it.
[[gnu::always_inline]] inline uint32_t gather_targets(const uint16_t* left, const uint16_t* row,
                                                      const uint16_t* right, int first,
                                                      CarryTargets& out) {
  uint16_t* targets = out.targets;
  uint32_t groups = 0;
  const auto target = [&](int i, uint16_t code) {
    targets[i] = static_cast<uint16_t>(first - carry_before + i + code - 3);
  };
  for (int i = 0; i < carry_before; ++i) {
    const uint16_t code = left ? code_at(left, chain_block_columns - carry_before + i) : 0;
    target(i, code);
    groups |= code != 0;
  }
  uint16_t* middle = targets + carry_before;
  // Without a branch on whether sixteen cells have codes, which on a
  // photograph with chains here and there is as good as random.
  static constexpr uint16_t no_codes[chain_row_words] = {};
  const uint16_t* words = row ? row : no_codes;
  // Thirty-two cells at a time: the bytes widened to 16 bits (one AVX2
  // vector in the x86-64-v3 build), then their low and high nibbles
  // interleaved.
  CarryCells columns = lane_numbers + static_cast<uint16_t>(first - 3);
  for (int w = 0; w < chain_row_words; w += carry_lanes / 2) {
    uint64_t two[2];
    std::memcpy(two, words + w, sizeof two);
    groups |= uint32_t{two[0] != 0} << (w / 4 + 1) | uint32_t{two[1] != 0} << (w / 4 + 2);
    CodeBytes packed;
    std::memcpy(&packed, words + w, sizeof packed);
    const CarryCells wide = __builtin_convertvector(packed, CarryCells);  // byte i in cell i
    const CarryCells low = wide & 15;
    const CarryCells high = wide >> 4;
    const CarryCells first_cells =
        __builtin_shufflevector(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const CarryCells second_cells = __builtin_shufflevector(low, high, 8, 24, 9, 25, 10, 26, 11, 27,
                                                            12, 28, 13, 29, 14, 30, 15, 31);
    const CarryCells a = first_cells + columns;
    columns += static_cast<uint16_t>(carry_lanes);
    const CarryCells b = second_cells + columns;
    columns += static_cast<uint16_t>(carry_lanes);
    std::memcpy(middle + w * 4, &a, sizeof a);
    std::memcpy(middle + w * 4 + carry_lanes, &b, sizeof b);
  }
  for (int i = 0; i < carry_after; ++i) {
    const uint16_t code = right ? code_at(right, i) : 0;
    target(carry_before + chain_block_columns + i, code);
    groups |= uint32_t{code != 0} << 17;
  }
  return groups;
}

[[gnu::always_inline]] inline void carry_codes_sse2(const Decoder& d, int y, PixelWord* next) {
  const int width = d.header.width;
  const PixelWord* current = ring_line(d, y);
  const ChainMap& m = d.chains;
  uint16_t* const* blocks = m.blocks + y / chain_block_rows * m.column_blocks;
  const int offset = (y % chain_block_rows) * chain_row_words;
  const auto row_of = [&](int c) -> const uint16_t* {
    return c >= 0 && c < m.column_blocks && blocks[c] ? blocks[c] + offset : nullptr;
  };
  // The cells a group reads, t - 4 to t + 17, may lie before the ring's
  // first line or after its last (for t below low or above high): then they
  // come through `edge`, as 0.
  constexpr int reach = carry_before + carry_lanes + carry_after;
  const std::ptrdiff_t ring_cells = std::ptrdiff_t{8} * d.ring_width;
  const std::ptrdiff_t line_start = current - d.ring;
  const std::ptrdiff_t low = carry_before - line_start;
  const std::ptrdiff_t high = ring_cells - line_start - reach + carry_before;
  PixelWord edge[reach];
  CarryTargets gathered;
  for (int c = 0; c < m.column_blocks; ++c) {
    const int first = c * chain_block_columns;
    const uint32_t groups =
        gather_targets(row_of(c - 1), row_of(c), row_of(c + 1), first, gathered);
    if (groups == 0) continue;
    const uint16_t* targets = gathered.targets;
    const int end = std::min(first + chain_block_columns, width);
    // The group's cells are reached only from it and the groups beside it:
    // only the groups with codes within reach, one bit each, in turn.
    const int count = (end - first + carry_lanes - 1) / carry_lanes;
    const uint32_t reached = (groups | groups >> 1 | groups >> 2) & ((2u << (count - 1)) - 1);
    for (uint32_t todo = reached; todo != 0; todo &= todo - 1) {
      const int t = first + std::countr_zero(todo) * carry_lanes;
      const uint16_t* at = targets + (t - first) + carry_before;
      // The cells read past the line's ends have no code here, so they carry
      // nothing.
      const PixelWord* from = current + t;
      if (t < low || t > high) {
        const std::ptrdiff_t start = line_start + t - carry_before;
        for (int i = 0; i < reach; ++i)
          edge[i] = start + i >= 0 && start + i < ring_cells ? d.ring[start + i] : PixelWord{0};
        from = edge + carry_before;
      }
      CarryCells cells{};
      const CarryCells columns = lane_numbers + static_cast<uint16_t>(t);
      // From the leftmost source to the rightmost, which wins.
#pragma GCC unroll 8
      for (int step = -carry_before; step <= carry_after; ++step) {
        CarryCells target, colour;
        std::memcpy(&target, at + step, sizeof target);
        std::memcpy(&colour, from + step, sizeof colour);
        cells = target == columns ? colour | 1 : cells;
      }
      if (t + carry_lanes <= end)
        std::memcpy(next + t, &cells, sizeof cells);
      else  // the line's last group: only the cells inside it
        std::memcpy(next + t, &cells, sizeof(PixelWord) * static_cast<unsigned>(end - t));
    }
  }
}

[[gnu::noinline]] void carry_codes_baseline(const Decoder& d, int y, PixelWord* next) {
  carry_codes_sse2(d, y, next);
}

#if TAVLO_PIC_V3_LOOP
[[gnu::noinline, gnu::target("arch=x86-64-v3")]] void carry_codes_v3(const Decoder& d, int y,
                                                                     PixelWord* next) {
  carry_codes_sse2(d, y, next);
}
#endif

}  // namespace

void carry_codes(const Decoder& d, int y, PixelWord* next) {
#if TAVLO_PIC_V3_LOOP
  if (has_x86_64_v3()) return carry_codes_v3(d, y, next);
#endif
  carry_codes_baseline(d, y, next);
}
#else
void carry_codes(const Decoder& d, int y, PixelWord* next) { carry_codes_plain(d, y, next); }
#endif

void propagate_chains(Decoder& d, int y) {
  PixelWord* next = ring_line(d, y + 1);
  std::fill_n(next, d.header.width, PixelWord{0});
  const int band = y / chain_block_rows;
  if (!d.chains.blocks || band >= d.chains.bands) return;
  carry_codes(d, y, next);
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
namespace {

// Lines filled a vector of cells at a time (GCC's vector types: SSE2's eight
// cells, or AVX2's sixteen). An unmarked cell is 0 and a marked one never
// is (bit 0), so each cell still 0 takes the cell 1, then 2, 4 and 8 before
// it. Then every cell holds the last marked cell's colour up to it in the
// vector, or 0 where there is none, which takes the colour the vector
// before ends with.
template <int lanes>
struct FillCells {
  typedef PixelWord type __attribute__((vector_size(2 * lanes)));
};

// `moved` is the cells moved up by n (n < lanes), 0 coming in. (Vectors are
// passed by reference: a 32-byte one by value would change the calling
// convention with AVX.)
template <int n, class Cells, std::size_t... i>
[[gnu::always_inline]] inline void move_cells_up(const Cells& cells, Cells& moved,
                                                 std::index_sequence<i...>) {
  constexpr int lanes = sizeof(Cells) / sizeof(PixelWord);
  if constexpr (lanes == 8) {
    moved = __builtin_shufflevector(Cells{}, cells, (i < n ? 0 : int(lanes + i - n))...);
  } else {
    // Sixteen: first the low half moved into the high one (0 below it), from
    // which each half then takes the n cells it lacks, for the instructions
    // that move cells within 16-byte halves.
    const Cells low_up = __builtin_shufflevector(Cells{}, cells, (i < 8 ? int(i) : int(i + 8))...);
    if constexpr (n == 8)
      moved = low_up;
    else
      moved = __builtin_shufflevector(low_up, cells,
                                      (i % 8 < n ? int(i + 8 - n) : int(lanes + i - n))...);
  }
}

template <class Cells, std::size_t... i>
[[gnu::always_inline]] inline void last_cell_everywhere(const Cells& cells, Cells& out,
                                                        std::index_sequence<i...>) {
  constexpr int last = sizeof(Cells) / sizeof(PixelWord) - 1;
  out = __builtin_shufflevector(cells, cells, (int(i) * 0 + last)...);
}

template <int lanes>
[[gnu::always_inline]] inline void fill_line_lanes(PixelWord* line, int width, PixelWord carry) {
  using Cells = typename FillCells<lanes>::type;
  using Lanes = std::make_index_sequence<lanes>;
  Cells cur = Cells{} + carry;
  int x = 0;
  for (; x + lanes <= width; x += lanes) {
    Cells cells, moved;
    std::memcpy(&cells, line + x, sizeof cells);
    move_cells_up<1>(cells, moved, Lanes{});
    cells |= moved & reinterpret_cast<Cells>(cells == 0);
    move_cells_up<2>(cells, moved, Lanes{});
    cells |= moved & reinterpret_cast<Cells>(cells == 0);
    move_cells_up<4>(cells, moved, Lanes{});
    cells |= moved & reinterpret_cast<Cells>(cells == 0);
    if constexpr (lanes > 8) {
      move_cells_up<8>(cells, moved, Lanes{});
      cells |= moved & reinterpret_cast<Cells>(cells == 0);
    }
    cells = (cells | (cur & reinterpret_cast<Cells>(cells == 0))) & static_cast<PixelWord>(~1u);
    std::memcpy(line + x, &cells, sizeof cells);
    last_cell_everywhere(cells, cur, Lanes{});
  }
  fill_line_plain(line + x, width - x, cur[0]);
}

[[gnu::noinline]] void fill_line_baseline(PixelWord* line, int width, PixelWord carry) {
  fill_line_lanes<8>(line, width, carry);
}

#if TAVLO_PIC_V3_LOOP
[[gnu::noinline, gnu::target("arch=x86-64-v3")]] void fill_line_v3(PixelWord* line, int width,
                                                                   PixelWord carry) {
  fill_line_lanes<16>(line, width, carry);
}
#endif

}  // namespace

void fill_line(PixelWord* line, int width, PixelWord carry) {
#if TAVLO_PIC_V3_LOOP
  if (has_x86_64_v3()) return fill_line_v3(line, width, carry);
#endif
  fill_line_baseline(line, width, carry);
}
#else
void fill_line(PixelWord* line, int width, PixelWord carry) { fill_line_plain(line, width, carry); }
#endif

}  // namespace tavlo::pic
