#include "png/png_encoder.h"

#include <libdeflate.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>

#include "png/run_deflate.h"

namespace png {

namespace {

enum Filter : uint8_t { none, sub, up, average, paeth, filter_count };
// Besides one filter for every row, each row may take its own: the filter
// whose bytes have the smallest sum as signed values (the usual heuristic),
// or the one whose bytes have the least order-0 entropy (nearer what deflate
// makes of a photograph's literals).
enum Choice { minimum_sum = filter_count, least_entropy, choice_count };

// Paeth's predictor: of the left, upper and upper-left bytes, the one
// nearest left + upper - upper left (ties in that order).
int paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

#ifdef __SSE2__
// The same in lanes of 16 bits (the distances are at most 510), which the
// compiler does not find in the loop: a third of the loop's time. The
// predictors of the eight bytes whose left, upper and upper-left bytes are
// a, b and c, one in each lane.
__m128i paeth_predictors(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i to_a = _mm_sub_epi16(b, c), to_b = _mm_sub_epi16(a, c);  // p - a, p - b
  const __m128i to_c = _mm_add_epi16(to_a, to_b);
  const __m128i pa = _mm_max_epi16(to_a, _mm_sub_epi16(zero, to_a));
  const __m128i pb = _mm_max_epi16(to_b, _mm_sub_epi16(zero, to_b));
  const __m128i pc = _mm_max_epi16(to_c, _mm_sub_epi16(zero, to_c));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i c_over_b = _mm_cmpgt_epi16(pb, pc);
  const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(c_over_b, b), _mm_and_si128(c_over_b, c));
  return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
}

// out = row - the predictors, for 16 bytes; bpp back is the pixel on the left.
void paeth_16(const uint8_t* row, const uint8_t* prior, std::size_t bpp, uint8_t* out) {
  const auto load = [](const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = load(row - bpp), b = load(prior), c = load(prior - bpp);
  const __m128i low = paeth_predictors(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                       _mm_unpacklo_epi8(c, zero));
  const __m128i high = paeth_predictors(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                        _mm_unpackhi_epi8(c, zero));
  const __m128i residuals = _mm_sub_epi8(load(row), _mm_packus_epi16(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), residuals);
}
#endif

// The filters read only the unfiltered rows, so each loop is free of
// dependencies and the compiler vectorises it.
template <int bpp>
void filter_row(int filter, const uint8_t* row, const uint8_t* prior, uint8_t* out, std::size_t n) {
  switch (filter) {
    case none:
      std::memcpy(out, row, n);
      return;
    case sub:
      std::memcpy(out, row, bpp);
      for (std::size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
      return;
    case up:
      filter_up(row, prior, n, out);
      return;
    case average:
      for (std::size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - (prior[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i)
        out[i] = uint8_t(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      return;
    case paeth: {
      // With no left neighbour the predictor is the byte above.
      for (std::size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - prior[i]);
      std::size_t i = bpp;
#ifdef __SSE2__
      for (; i + 16 <= n; i += 16) paeth_16(row + i, prior + i, bpp, out + i);
#endif
      for (; i < n; ++i)
        out[i] = uint8_t(row[i] - paeth_predictor(row[i - bpp], prior[i], prior[i - bpp]));
      return;
    }
  }
}

double signed_sum(const uint8_t* bytes, std::size_t n) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += unsigned(std::abs(int(int8_t(bytes[i]))));
  return double(sum);
}

// A row's entropy is summed over segments of at most this many bytes, which
// keeps the table of n log2 n small however wide the rows.
constexpr std::size_t segment = 4096;

const std::array<float, segment + 1>& n_log_n() {
  static const auto table = [] {
    std::array<float, segment + 1> t{};
    for (std::size_t n = 1; n <= segment; ++n) t[n] = float(double(n) * std::log2(double(n)));
    return t;
  }();
  return table;
}

// The bits order-0 coding would give the bytes.
double entropy_bits(const uint8_t* bytes, std::size_t n) {
  const auto& table = n_log_n();
  double bits = 0;
  for (std::size_t at = 0; at < n; at += segment) {
    const std::size_t m = std::min(segment, n - at);
    // Four counts a value: runs of one value would otherwise wait on each
    // other's increments.
    uint16_t counts[4][256] = {};
    const uint8_t* b = bytes + at;
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4)
      ++counts[0][b[i]], ++counts[1][b[i + 1]], ++counts[2][b[i + 2]], ++counts[3][b[i + 3]];
    for (; i < m; ++i) ++counts[0][b[i]];
    float sum = 0;
    for (int v = 0; v < 256; ++v)
      sum += table[counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v]];
    bits += table[m] - sum;
  }
  return bits;
}

// A picture's unfiltered rows.
struct View {
  const uint8_t* first;  // row 0's pixels
  std::size_t stride;    // from one row's pixels to the next
  std::size_t bytes;     // a row's
  int bpp;
  const uint8_t* row(std::size_t y) const { return first + y * stride; }
};

// The row above the first, and room for a row filtered each way.
struct Scratch {
  std::vector<uint8_t> zeros, filtered;
};

void prepare(const View& rows, Scratch& scratch) {
  if (scratch.zeros.size() < rows.bytes) scratch.zeros.assign(rows.bytes, 0);
  scratch.filtered.resize(filter_count * rows.bytes);
}

// Row y filtered with filter into out.
void filter_as(const View& rows, std::size_t y, int filter, const Scratch& scratch, uint8_t* out) {
  const uint8_t* row = rows.row(y);
  const uint8_t* prior = y == 0 ? scratch.zeros.data() : rows.row(y - 1);
  if (rows.bpp == 3)
    filter_row<3>(filter, row, prior, out, rows.bytes);
  else
    filter_row<1>(filter, row, prior, out, rows.bytes);
}

// Row y filtered each way into scratch.filtered, in the filters' order.
void filter_each_way(const View& rows, std::size_t y, Scratch& scratch) {
  for (int f = none; f < filter_count; ++f)
    filter_as(rows, y, f, scratch, scratch.filtered.data() + f * rows.bytes);
}

// The filter a per-row choice takes for the row filter_each_way left.
int pick(int choice, const Scratch& scratch, std::size_t n) {
  int best = none;
  double best_score = std::numeric_limits<double>::infinity();
  for (int f = none; f < filter_count; ++f) {
    const uint8_t* bytes = scratch.filtered.data() + f * n;
    const double score = choice == minimum_sum ? signed_sum(bytes, n) : entropy_bits(bytes, n);
    if (score < best_score) best = f, best_score = score;
  }
  return best;
}

// Rows [first, last) filtered under choice, each after its filter's byte,
// at out (row first at out[0]); the filters may be given, one a row from
// first: a filter where it is known, a per-row choice where it is to be
// picked. out may be where the rows are (first at out + 1, a stride of
// bytes + 1): they are filtered from the last up, so the row above each is
// still as it was.
void filter_rows(const View& rows, int choice, const uint8_t* filters, std::size_t first,
                 std::size_t last, uint8_t* out, Scratch& scratch) {
  const std::size_t n = rows.bytes;
  prepare(rows, scratch);
  for (std::size_t y = last; y-- > first;) {
    int filter = filters ? filters[y - first] : choice;
    if (filter < filter_count) {
      filter_as(rows, y, filter, scratch, scratch.filtered.data() + filter * n);
    } else {
      filter_each_way(rows, y, scratch);
      filter = pick(choice, scratch, n);
    }
    uint8_t* to = out + (y - first) * (n + 1);
    to[0] = uint8_t(filter);
    std::memcpy(to + 1, scratch.filtered.data() + filter * n, n);
  }
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Each thread keeps the compressor it used last, for the level it was made
// for: making one for each deflate would cost page faults in its tables, and
// keeping one for each level would hold their memory.
libdeflate_compressor* compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> kept;
  thread_local int kept_level = -1;
  if (level != kept_level) {
    kept.reset();
    kept_level = -1;
    kept.reset(libdeflate_alloc_compressor(level));
    if (!kept) throw std::bad_alloc();
    kept_level = level;
  }
  return kept.get();
}

constexpr std::size_t band_rows = 16;

// The working buffers, kept by each thread from one picture to the next: a
// fresh buffer of a picture's size costs a page fault every 4 KiB.
struct Buffers {
  std::vector<uint8_t> indices, palette, filtered, filters;
  Scratch scratch;
};

struct Trial {
  int choice = up;
  std::size_t size = 0;              // the chosen filtering's sample, deflated
  std::size_t minimum_sum_size = 0;  // and the minimum-sum rows'
  std::size_t rows = 0;              // in the sample
  // A per-row choice's filters for the sample's rows, which the picture's
  // filtering takes instead of picking them again.
  std::vector<uint8_t> picked;
};

// The choices measured: for RGB each filter for every row but average,
// which deflated smallest on none of the photographs, wallpapers and
// examples (bench/README.md, "PNG encoder"), and the two per-row choices.
// Palette pictures deflated at the trial's level, where six samples of one
// band in 8 would cost 3/4 of the picture's own deflate, measure three:
// none is the smallest on 70 of those 81, and paeth or least entropy on the
// few where none is far from it.
constexpr int rgb_choices[] = {none, sub, up, paeth, minimum_sum, least_entropy};
constexpr int palette_choices[] = {none, paeth, least_entropy};

// f(first, last) for each measured band: one of band_rows in share, from the top.
template <typename F>
void for_each_band(std::size_t height, std::size_t share, F&& f) {
  for (std::size_t first = 0; first < height; first += share * band_rows)
    f(first, std::min(height, first + band_rows));
}

// The choice that deflates smallest on the measured bands. Both per-row
// choices are picked from one filtering of each row each way. The sample
// and its streams are freed before the picture is deflated, when the most
// memory is held; the streams' buffer is left uninitialised, as the
// compressor's bound is well above what it writes and pages never written
// are never touched.
Trial measure(const View& rows, std::size_t height, const Settings& settings, Scratch& scratch) {
  const std::size_t share = std::size_t(settings.trial_share);
  Trial trial;
  for_each_band(height, share,
                [&](std::size_t first, std::size_t last) { trial.rows += last - first; });
  std::vector<uint8_t> picked[2] = {std::vector<uint8_t>(trial.rows),
                                    std::vector<uint8_t>(trial.rows)};
  const std::span<const int> choices =
      rows.bpp == 1 && settings.indexed_level <= settings.trial_level
          ? std::span<const int>(palette_choices)
          : std::span<const int>(rgb_choices);
  prepare(rows, scratch);
  std::size_t i = 0;
  for_each_band(height, share, [&](std::size_t first, std::size_t last) {
    for (std::size_t y = first; y < last; ++y, ++i) {
      filter_each_way(rows, y, scratch);
      for (const int choice : choices)
        if (choice >= filter_count)
          picked[choice - minimum_sum][i] = uint8_t(pick(choice, scratch, rows.bytes));
    }
  });
  std::vector<uint8_t> sample(trial.rows * (rows.bytes + 1));
  libdeflate_compressor* c = compressor(settings.trial_level);
  const std::size_t bound = libdeflate_zlib_compress_bound(c, sample.size());
  const std::unique_ptr<uint8_t[]> streams(new uint8_t[bound]);
  trial.size = ~std::size_t{0};
  for (const int choice : choices) {
    const uint8_t* filters = choice < filter_count ? nullptr : picked[choice - minimum_sum].data();
    std::size_t at = 0;  // rows of the sample done
    for_each_band(height, share, [&](std::size_t first, std::size_t last) {
      filter_rows(rows, choice, filters ? filters + at : nullptr, first, last,
                  sample.data() + at * (rows.bytes + 1), scratch);
      at += last - first;
    });
    const std::size_t size =
        libdeflate_zlib_compress(c, sample.data(), sample.size(), streams.get(), bound);
    if (choice == minimum_sum) trial.minimum_sum_size = size;
    if (size < trial.size) trial.choice = choice, trial.size = size;
  }
  if (trial.choice >= filter_count) trial.picked = std::move(picked[trial.choice - minimum_sum]);
  return trial;
}

// With level_by_gain, RGB whose chosen filtering deflated to this share of
// the minimum-sum rows' or less takes this level at most. Measured on
// photographs (bench/README.md, "PNG encoder"): a level lower by one costs
// about 2 % in size at these levels, two about 4 %, three about 7 %. Each
// step's gain is below the least gain, among the photographs, wallpapers and
// examples of PngOutputs, of a picture whose file at the step's level came
// out larger than the minimum-sum rows at zlib's level 6 ("Conversion").
struct LevelStep {
  double gain;
  int level;
};
constexpr LevelStep level_steps[] = {{0.85, 2}, {0.885, 3}, {0.91, 4}, {0.985, 6}};

// Past the last step, the top third of the rows is deflated at level 6 and
// the rest at the picture's level. Level 6 takes about 0.55 of level 7's
// time; all at level 6, most pictures that get here come out larger than
// the minimum-sum rows at zlib's level 6 (photographs by up to 1.4 %), with
// a third of their rows at level 6 they are all smaller.
constexpr int top_level = 6;
constexpr std::size_t top_share = 3;  // the top rows are one in this many

// The levels a stream is deflated at: its first `split` bytes at `top`, the
// rest at `level`.
struct Levels {
  int level = 0;
  int top = 0;
  std::size_t split = 0;
};

Levels rgb_levels(const Settings& settings, const Trial& trial, std::size_t height,
                  std::size_t row_bytes) {
  if (!settings.level_by_gain || trial.minimum_sum_size == 0) return {settings.level};
  const double gain = double(trial.size) / double(trial.minimum_sum_size);
  for (const LevelStep& step : level_steps)
    if (gain <= step.gain) return {std::min(settings.level, step.level)};
  if (settings.level <= top_level) return {settings.level};
  return {settings.level, top_level, height / top_share * (row_bytes + 1)};
}

void put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24), at[1] = uint8_t(value >> 16), at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  put32(out.data() + out.size() - 4, value);
}

// A chunk: its length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[5], const uint8_t* data,
               std::size_t size) {
  put32(out, uint32_t(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put32(out, libdeflate_crc32(0, out.data() + start, size + 4));
}

void put_chunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
  put_chunk(out, type, data.data(), data.size());
}

// The largest chunk a PNG decoder must take is 2^31 - 1 bytes; longer streams
// go in several IDAT chunks.
constexpr std::size_t max_chunk = std::size_t{1} << 30;
constexpr std::size_t iend_bytes = 12;

// A raw deflate stream read a bit at a time, least significant first, as
// deflate packs them. Past the end it reads zeros.
class Bits {
 public:
  Bits(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t at() const { return at_; }
  void skip(std::size_t n) { at_ += n; }
  void align() { at_ = (at_ + 7) & ~std::size_t{7}; }
  // The next n bits (at most 32) without taking them.
  uint32_t peek(int n) const {
    const std::size_t byte = at_ >> 3;
    uint64_t word = 0;
    for (std::size_t i = 0; i < 8 && byte + i < size_; ++i)
      word |= uint64_t(data_[byte + i]) << (8 * i);
    return uint32_t(word >> (at_ & 7)) & uint32_t((uint64_t{1} << n) - 1);
  }
  uint32_t take(int n) {
    const uint32_t bits = peek(n);
    at_ += std::size_t(n);
    return bits;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A Huffman code of a deflate block, for decoding: codes of up to
// table_bits by their bits as read, longer ones by the canonical order.
class Code {
 public:
  void build(const uint8_t* lengths, int n) {
    counts_.fill(0);
    for (int i = 0; i < n; ++i) ++counts_[lengths[i]];
    counts_[0] = 0;
    std::array<uint16_t, 16> offsets{}, next{};
    for (int len = 1; len < 16; ++len) {
      offsets[len] = uint16_t(offsets[len - 1] + counts_[len - 1]);
      next[len] = uint16_t((next[len - 1] + counts_[len - 1]) << 1);
    }
    table_.fill(0);
    for (int symbol = 0; symbol < n; ++symbol) {
      const int len = lengths[symbol];
      if (len == 0) continue;
      symbols_[offsets[len]++] = uint16_t(symbol);
      const unsigned code = next[len]++;
      if (len > table_bits) continue;
      unsigned reversed = 0;
      for (int i = 0; i < len; ++i) reversed |= (code >> i & 1) << (len - 1 - i);
      for (unsigned k = reversed; k < table_.size(); k += 1u << len)
        table_[k] = uint16_t(symbol << 4 | len);
    }
  }
  int decode(Bits& bits) const {
    const uint16_t entry = table_[bits.peek(table_bits)];
    if (entry != 0) {
      bits.skip(entry & 15);
      return entry >> 4;
    }
    // A code longer than the table's, found a bit at a time.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= int(bits.take(1));
      const int count = counts_[len];
      if (code - count < first) return symbols_[std::size_t(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return 256;  // not a code: deflate's streams here are libdeflate's own
  }

 private:
  static constexpr int table_bits = 10;
  std::array<uint16_t, 1 << table_bits> table_{};  // symbol << 4 | length; 0 for longer
  std::array<uint16_t, 16> counts_{};
  std::array<uint16_t, 288> symbols_{};  // by length, then value
};

// Reads the code lengths of a block of dynamic codes into its two codes.
void read_codes(Bits& bits, Code& literals, Code& distances) {
  const int literal_count = int(bits.take(5)) + 257, distance_count = int(bits.take(5)) + 1;
  const int length_count = int(bits.take(4)) + 4;
  static constexpr uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint8_t code_lengths[19] = {};
  for (int i = 0; i < length_count; ++i) code_lengths[order[i]] = uint8_t(bits.take(3));
  Code lengths_code;
  lengths_code.build(code_lengths, 19);
  uint8_t lengths[288 + 32] = {};
  for (int i = 0; i < literal_count + distance_count;) {
    const int symbol = lengths_code.decode(bits);
    if (symbol < 16) {
      lengths[i++] = uint8_t(symbol);
      continue;
    }
    const uint8_t value = symbol == 16 && i > 0 ? lengths[i - 1] : 0;
    const int repeat = symbol == 16   ? 3 + int(bits.take(2))
                       : symbol == 17 ? 3 + int(bits.take(3))
                                      : 11 + int(bits.take(7));
    for (int k = 0; k < repeat && i < literal_count + distance_count; ++k) lengths[i++] = value;
  }
  literals.build(lengths, literal_count);
  distances.build(lengths + literal_count, distance_count);
}

// Where in a raw deflate stream its last block's header and the stream end,
// in bits from its start: what joining a stream after it needs. The stream
// is libdeflate's, so it is not checked.
struct StreamEnd {
  std::size_t final_header = 0, end = 0;
};

StreamEnd stream_end(const uint8_t* stream, std::size_t size) {
  Bits bits(stream, size);
  Code literals, distances;
  for (;;) {
    const std::size_t header = bits.at();
    const bool final = bits.take(1) != 0;
    const uint32_t type = bits.take(2);
    if (type == 0) {
      bits.align();
      const uint32_t length = bits.take(16);
      bits.skip(16 + 8 * std::size_t(length));
    } else {
      if (type == 1) {
        uint8_t lengths[288 + 32];
        std::fill_n(lengths, 144, 8), std::fill_n(lengths + 144, 112, 9);
        std::fill_n(lengths + 256, 24, 7), std::fill_n(lengths + 280, 8, 8);
        std::fill_n(lengths + 288, 32, 5);
        literals.build(lengths, 288);
        distances.build(lengths + 288, 32);
      } else {
        read_codes(bits, literals, distances);
      }
      for (int symbol; (symbol = literals.decode(bits)) != 256;) {
        if (symbol < 257) continue;
        bits.skip(symbol >= 265 && symbol < 285 ? std::size_t(symbol - 261) / 4 : 0);
        const int distance = distances.decode(bits);
        bits.skip(distance >= 4 ? std::size_t(distance - 2) / 2 : 0);
      }
    }
    if (final || bits.at() >= 8 * size) return {header, bits.at()};
  }
}

// data[from, to) deflated raw at level onto the end of out, in room for
// `room` bytes first; a stream that does not fit there is deflated again in
// room for the compressor's bound, which always fits.
void deflate_onto(int level, const std::vector<uint8_t>& data, std::size_t from, std::size_t to,
                  std::size_t room, std::vector<uint8_t>& out) {
  libdeflate_compressor* c = compressor(level);
  const std::size_t at = out.size();
  const std::size_t bound = libdeflate_deflate_compress_bound(c, to - from);
  const auto deflate_in = [&](std::size_t space) {
    // The Adler-32, the CRC and IEND after it too: no copy to grow.
    out.reserve(at + space + 8 + iend_bytes);
    out.resize(at + space);
    return libdeflate_deflate_compress(c, data.data() + from, to - from, out.data() + at, space);
  };
  std::size_t packed = deflate_in(std::min(room, bound));
  if (packed == 0) packed = deflate_in(bound);
  out.resize(at + packed);
}

// The zlib stream of data, deflated at levels, onto the end of out, in room
// for about `expected` bytes. A stream in two parts is one stream: the first
// part's last block is made not the last, and an empty stored block after
// it brings the second part to a whole byte.
void put_zlib(const Levels& levels, const std::vector<uint8_t>& data, std::size_t expected,
              std::vector<uint8_t>& out) {
  // The first part's compressor before the room for the stream: made after
  // it, it would land above the room in the heap, which then grows (a
  // folder's peak memory, measured).
  libdeflate_compressor* c = compressor(levels.split > 0 ? levels.top : levels.level);
  const std::size_t start = out.size();
  const std::size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  out.reserve(start + std::min(expected, bound) + 4 + iend_bytes);  // its CRC and IEND too
  // The header libdeflate writes for the level: deflate, a window of 32 KiB,
  // the level's kind, and check bits.
  const int kind = levels.level < 2 ? 0 : levels.level < 6 ? 1 : levels.level < 8 ? 2 : 3;
  const unsigned header =
      (0x78u << 8 | unsigned(kind) << 6) + 31 - (0x78u << 8 | unsigned(kind) << 6) % 31;
  out.insert(out.end(), {uint8_t(header >> 8), uint8_t(header)});
  const auto room = [&] {
    const std::size_t used = out.size() - start + 4;  // and the Adler-32 after the stream
    return expected > used ? expected - used : 0;
  };
  if (levels.split > 0) {
    const std::size_t first = out.size();
    deflate_onto(levels.top, data, 0, levels.split, room(), out);
    const StreamEnd end = stream_end(out.data() + first, out.size() - first);
    out[first + end.final_header / 8] &= uint8_t(~(1u << (end.final_header % 8)));
    // The stored block's three bits are zeros, as are the bits after the end.
    const std::size_t bytes = (end.end + 3 + 7) / 8;
    out.resize(first + bytes, 0);
    if (end.end % 8 != 0) out[first + end.end / 8] &= uint8_t((1u << (end.end % 8)) - 1);
    out.insert(out.end(), {0, 0, 0xFF, 0xFF});
  }
  deflate_onto(levels.level, data, levels.split, data.size(), room(), out);
  const uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
  out.insert(out.end(),
             {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
}

// The zlib stream zlib_stream appends as IDAT chunks at the end of out.
void put_idat(const ZlibStream& zlib_stream, std::vector<uint8_t>& out) {
  const std::size_t at = out.size() + 8;  // after the chunk's length and type
  out.resize(at);
  zlib_stream(out);
  const std::size_t packed = out.size() - at;
  if (packed > max_chunk) {
    const std::vector<uint8_t> stream(out.begin() + std::ptrdiff_t(at), out.end());
    out.resize(at - 8);
    for (std::size_t from = 0; from < packed; from += max_chunk)
      put_chunk(out, "IDAT", stream.data() + from, std::min(max_chunk, packed - from));
    return;
  }
  put32(out.data() + at - 8, uint32_t(packed));
  std::memcpy(out.data() + at - 4, "IDAT", 4);
  put32(out, libdeflate_crc32(0, out.data() + at - 4, packed + 4));
}

// The zlib stream of data as IDAT chunks at the end of out.
void put_stream(const Settings& settings, const Levels& levels, const std::vector<uint8_t>& data,
                std::size_t expected, std::vector<uint8_t>& out) {
  put_idat(
      [&](std::vector<uint8_t>& stream) {
        if (settings.runs) {
          stream.reserve(stream.size() + expected + 4 + iend_bytes);
          deflate_runs(data.data(), data.size(), stream);
        } else {
          put_zlib(levels, data, expected, stream);
        }
      },
      out);
}

// pixels_apart: the pixels are in rows or in a stream given, not in image.
bool check(const Image& image, const Rows* rows, bool pixels_apart, const Settings& settings,
           std::string& error) {
  const uint32_t max_side = 0x7FFFFFFF;
  const auto level = [](int l) { return l >= 0 && l <= 12; };
  const std::size_t row_bytes = std::size_t(image.width) * (image.palette ? 1 : 3);
  if (!level(settings.level) || !level(settings.indexed_level) || !level(settings.trial_level))
    error = "no such compression level";
  else if (image.width == 0 || image.height == 0 || image.width > max_side ||
           image.height > max_side)
    error = "the picture's size is not one a PNG can hold";
  else if (!pixels_apart && !image.rgb == !image.indices)
    error = "no pixels given";
  else if (rows && (rows->bytes != row_bytes || rows->data.size() / (row_bytes + 1) < image.height))
    error = "the rows are not the picture's";
  else if ((pixels_apart ? image.palette : image.indices) &&
           (!image.palette || image.palette_size < 1 || image.palette_size > 256))
    error = "the palette has not 1 to 256 colours";
  else if (image.significant_bits < 1 || image.significant_bits > 8)
    error = "significant bits not 1 to 8";
  for (const auto& [keyword, text] : image.texts)
    if (error.empty() &&
        (keyword.empty() || keyword.size() > 79 || keyword.find('\0') != std::string::npos))
      error = "a text's keyword is not 1 to 79 bytes";
  return error.empty();
}

// The colours seen, up to 256, each with its index in order of appearance:
// an open-addressed table. A run of one colour, as in borders and flat
// areas, costs one comparison a pixel.
class Colours {
 public:
  explicit Colours(std::vector<uint8_t>& palette) : palette_(palette) { palette_.clear(); }
  // The pixel's index in out; false for a 257th colour.
  bool index(const uint8_t* pixel, uint8_t& out) {
    const uint32_t key = (uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2]) + 1;
    if (key != last_) {
      std::size_t slot = (key * 2654435761u) >> 22 & (slots - 1);
      while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (slots - 1);
      if (keys_[slot] == 0) {
        if (palette_.size() == 256 * 3) return false;
        keys_[slot] = key;
        values_[slot] = uint8_t(palette_.size() / 3);
        palette_.insert(palette_.end(), pixel, pixel + 3);
      }
      last_ = key;
      last_index_ = values_[slot];
    }
    out = last_index_;
    return true;
  }

 private:
  static constexpr std::size_t slots = 1024;  // a power of two, well above 256
  std::array<uint32_t, slots> keys_{};        // colour + 1; 0 marks a free slot
  std::array<uint8_t, slots> values_{};
  std::vector<uint8_t>& palette_;
  uint32_t last_ = 0;
  uint8_t last_index_ = 0;
};

// The RGB rows as palette indices, each row after `room` bytes, when they
// have at most 256 colours: palette gets the colours' RGB triples in order
// of appearance.
bool index_rows(const View& rgb, std::size_t height, std::size_t room,
                std::vector<uint8_t>& indices, std::vector<uint8_t>& palette) {
  const std::size_t width = rgb.bytes / 3;
  // Rows spread over the picture first; only the pass in order makes the
  // palette, in the colours' order.
  if (height > 1) {
    Colours sample(palette);
    uint8_t ignored;
    const auto seen = [&](std::size_t y) {
      const uint8_t* pixel = rgb.row(y);
      for (std::size_t x = 0; x < width; ++x, pixel += 3)
        if (!sample.index(pixel, ignored)) return false;
      return true;
    };
    if (!look_at_spread_rows(height, seen)) return false;
  }
  Colours colours(palette);
  // Grown as the rows are read, in room whose pages are touched only then:
  // most photographs give up within a few rows.
  indices.clear();
  indices.reserve(height * (room + width));
  for (std::size_t y = 0; y < height; ++y) {
    indices.resize(indices.size() + room + width);
    uint8_t* out = indices.data() + indices.size() - width;
    const uint8_t* pixel = rgb.row(y);
    for (std::size_t x = 0; x < width; ++x, pixel += 3)
      if (!colours.index(pixel, out[x])) return false;
  }
  return true;
}

// The palette entries up to the highest index the rows use: entries past it
// would only make the file larger (a picture of few colours may carry a
// palette of 256).
unsigned used_entries(const View& rows, std::size_t height, unsigned palette_size) {
  uint8_t highest = 0;
  for (std::size_t y = 0; y < height; ++y) {
    const uint8_t* row = rows.row(y);
    for (std::size_t x = 0; x < rows.bytes; ++x) highest = std::max(highest, row[x]);
  }
  return std::min(palette_size, unsigned(highest) + 1);
}

void put_header(const Image& image, std::vector<uint8_t>& out) {
  static const uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  out.insert(out.end(), signature, signature + 8);
  std::vector<uint8_t> data;
  put32(data, image.width);
  put32(data, image.height);
  data.insert(data.end(), {8, uint8_t(image.palette ? 3 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", data);
  if (image.significant_bits < 8) {
    const uint8_t bits = image.significant_bits;
    put_chunk(out, "sBIT", std::vector<uint8_t>{bits, bits, bits});
  }
  if (image.palette) put_chunk(out, "PLTE", image.palette, image.palette_size * 3);
  if (image.pixels_per_unit_x != 0 && image.pixels_per_unit_y != 0) {
    data.clear();
    put32(data, image.pixels_per_unit_x);
    put32(data, image.pixels_per_unit_y);
    data.push_back(0);  // the unit is unknown: the two give the aspect alone
    put_chunk(out, "pHYs", data);
  }
  for (const auto& [keyword, text] : image.texts) {
    // Keyword, then no compression, no language tag, no translated keyword.
    data.assign(keyword.begin(), keyword.end());
    data.insert(data.end(), {0, 0, 0, 0, 0});
    data.insert(data.end(), text.begin(), text.end());
    put_chunk(out, "iTXt", data);
  }
}

// image's pixels are rows (indices when it has a palette), filtered into
// filtered, which may be where the rows are (see filter_rows).
void encode_rows(const Image& given, View rows, std::vector<uint8_t>& filtered,
                 const Settings& settings, Buffers& buffers, std::vector<uint8_t>& out) {
  Image image = given;
  if (image.palette) image.palette_size = used_entries(rows, image.height, image.palette_size);
  std::vector<uint8_t>* into = &filtered;
  if (!image.palette && settings.palette &&
      index_rows(rows, image.height, 1, buffers.indices, buffers.palette)) {
    image.palette = buffers.palette.data();
    image.palette_size = unsigned(buffers.palette.size() / 3);
    rows = {buffers.indices.data() + 1, std::size_t(image.width) + 1, image.width, 1};
    into = &buffers.indices;
  }
  std::vector<uint8_t>& data = *into;
  data.resize(image.height * (rows.bytes + 1));
  const Trial trial =
      settings.trial_share > 0 ? measure(rows, image.height, settings, buffers.scratch) : Trial{};
  // The filter of each row: the measured rows' as picked, the rest the choice.
  std::vector<uint8_t>& filters = buffers.filters;
  filters.assign(image.height, uint8_t(trial.choice));
  std::size_t at = 0;
  if (!trial.picked.empty())
    for_each_band(image.height, std::size_t(settings.trial_share),
                  [&](std::size_t first, std::size_t last) {
                    std::copy_n(trial.picked.begin() + std::ptrdiff_t(at), last - first,
                                filters.begin() + std::ptrdiff_t(first));
                    at += last - first;
                  });
  filter_rows(rows, trial.choice, filters.data(), 0, image.height, data.data(), buffers.scratch);
  const Levels levels = image.palette ? Levels{settings.indexed_level}
                                      : rgb_levels(settings, trial, image.height, rows.bytes);
  // The room the stream is deflated into: the measured bands' share of the
  // whole, or a third of the bytes unmeasured (the up filter at level 1
  // gives photographs' snapshots about a quarter).
  const double share = trial.rows ? double(image.height) / double(trial.rows) * 1.125 : 0;
  const std::size_t expected =
      (trial.rows ? std::size_t(double(trial.size) * share) : data.size() / 3) + 4096;
  put_header(image, out);
  put_stream(settings, levels, data, expected, out);
  put_chunk(out, "IEND", nullptr, 0);
}

// Throws std::bad_alloc, or std::length_error for a picture larger than
// memory can hold.
void encode_checked(const Image& image, Rows* rows, const Settings& settings,
                    std::vector<uint8_t>& out) {
  const std::size_t pixels = std::size_t(image.width) * image.height;
  if (pixels / image.height != image.width || pixels > (SIZE_MAX - image.height) / 4)
    throw std::length_error("picture");
  thread_local Buffers buffers;
  if (rows) {
    encode_rows(image, {rows->row(0), rows->bytes + 1, rows->bytes, image.palette ? 1 : 3},
                rows->data, settings, buffers, out);
    return;
  }
  Image packed = image;
  if (image.rgb) packed.palette = nullptr;
  const std::size_t bytes = std::size_t(image.width) * (image.rgb ? 3 : 1);
  encode_rows(packed, {image.rgb ? image.rgb : image.indices, bytes, bytes, image.rgb ? 3 : 1},
              buffers.filtered, settings, buffers, out);
}

// encode_body(), which appends to out, unless image does not check.
template <typename Body>
bool encode_with(const Image& image, const Rows* rows, bool pixels_apart, const Settings& settings,
                 std::vector<uint8_t>& out, std::string& error, Body encode_body) {
  error.clear();
  if (!check(image, rows, pixels_apart, settings, error)) return false;
  const std::size_t had = out.size();
  try {
    encode_body();
    return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::length_error&) {
    error = "the picture is too large";
  }
  out.resize(had);
  return false;
}

}  // namespace

bool index_colours(const uint8_t* rgb, std::size_t pixels, std::vector<uint8_t>& indices,
                   std::vector<uint8_t>& palette) {
  return index_rows({rgb, pixels * 3, pixels * 3, 3}, 1, 0, indices, palette);
}

bool encode(const Image& image, const Settings& settings, std::vector<uint8_t>& out,
            std::string& error) {
  return encode_with(image, nullptr, false, settings, out, error,
                     [&] { encode_checked(image, nullptr, settings, out); });
}

bool encode(const Image& image, Rows& rows, const Settings& settings, std::vector<uint8_t>& out,
            std::string& error) {
  return encode_with(image, &rows, true, settings, out, error,
                     [&] { encode_checked(image, &rows, settings, out); });
}

bool encode_stream(const Image& image, const ZlibStream& zlib_stream, std::vector<uint8_t>& out,
                   std::string& error) {
  return encode_with(image, nullptr, true, Settings{}, out, error, [&] {
    put_header(image, out);
    put_idat(zlib_stream, out);
    put_chunk(out, "IEND", nullptr, 0);
  });
}

// Vectorised by the compiler, at this library's optimisation.
void filter_up(const uint8_t* row, const uint8_t* prior, std::size_t n, uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - prior[i]);
}

}  // namespace png
