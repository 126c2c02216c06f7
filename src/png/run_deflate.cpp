#include "png/run_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace png {

namespace {

// A block's tokens: 0 to 255 a literal byte, 256 + (n - 3) a run of n bytes
// (3 to 258) like the one before them. Blocks this short follow a screen's
// changes from one area to the next; a block's code tables cost about 80 bytes.
constexpr std::size_t block_tokens = std::size_t{1} << 14;
constexpr std::size_t min_run = 3, max_run = 258;
constexpr int token_kinds = 256 + int(max_run - min_run) + 1;

constexpr int end_of_block = 256;
constexpr int length_symbols = 286;  // literals, end of block, 29 run lengths
constexpr int max_code_bits = 15;
constexpr int max_length_code_bits = 7;  // of the code the code lengths are sent in
constexpr int length_code_symbols = 19;
constexpr uint8_t length_code_order[length_code_symbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Code {
  uint32_t bits = 0;  // first bit lowest, as the stream takes them
  uint8_t length = 0;
};

// Huffman code lengths of at most limit bits for the counts (0: a symbol not
// used). Counts are halved until the longest code fits: rare, and it costs
// little. Fewer than two symbols used get two codes of one bit, as some
// decoders take no code of one symbol.
void code_lengths(const uint32_t* counts, int symbols, int limit, uint8_t* lengths) {
  std::array<uint32_t, length_symbols> weight{};
  std::array<int, length_symbols> used{};
  int n = 0;
  for (int s = 0; s < symbols; ++s) {
    weight[s] = counts[s];
    lengths[s] = 0;
    if (counts[s] != 0) used[n++] = s;
  }
  if (n < 2) {
    const int one = n == 1 ? used[0] : 0;
    lengths[one] = 1;
    lengths[one == 0 ? 1 : 0] = 1;
    return;
  }
  for (;;) {
    std::sort(used.begin(), used.begin() + n,
              [&](int a, int b) { return weight[a] != weight[b] ? weight[a] < weight[b] : a < b; });
    // Leaves 0 to n - 1 in order of weight; node n + k is the k-th merged.
    // Two queues, of leaves and of merged nodes, both in order of weight.
    std::array<uint64_t, 2 * length_symbols> node_weight{};
    std::array<int, 2 * length_symbols> parent{};
    for (int i = 0; i < n; ++i) node_weight[i] = weight[used[i]];
    int leaf = 0, merged = n;
    const auto take = [&](int next) {
      if (leaf < n && (merged >= next || node_weight[leaf] <= node_weight[merged])) return leaf++;
      return merged++;
    };
    for (int next = n; next < 2 * n - 1; ++next) {
      const int a = take(next), b = take(next);
      node_weight[next] = node_weight[a] + node_weight[b];
      parent[a] = parent[b] = next;
    }
    // A child comes before its parent, so depths follow from the root down.
    std::array<int, 2 * length_symbols> depth{};
    int longest = 0;
    for (int i = 2 * n - 3; i >= 0; --i) {
      depth[i] = depth[parent[i]] + 1;
      if (i < n) longest = std::max(longest, depth[i]);
    }
    if (longest <= limit) {
      for (int i = 0; i < n; ++i) lengths[used[i]] = uint8_t(depth[i]);
      return;
    }
    for (int i = 0; i < n; ++i) weight[used[i]] = weight[used[i]] / 2 | 1;
  }
}

// The canonical codes of the lengths.
void make_codes(const uint8_t* lengths, int symbols, Code* codes) {
  std::array<uint32_t, max_code_bits + 2> of_length{};
  for (int s = 0; s < symbols; ++s) ++of_length[lengths[s]];
  of_length[0] = 0;
  std::array<uint32_t, max_code_bits + 2> next{};
  for (int bits = 1; bits <= max_code_bits; ++bits)
    next[bits] = (next[bits - 1] + of_length[bits - 1]) << 1;
  for (int s = 0; s < symbols; ++s) {
    const int length = lengths[s];
    if (length == 0) {
      codes[s] = {};
      continue;
    }
    // Codes are sent from their first bit, which the stream takes lowest.
    uint32_t code = next[length]++, reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
    codes[s] = {reversed, uint8_t(length)};
  }
}

// The length symbol and extra bits of a run.
struct RunLength {
  uint16_t symbol;
  uint8_t extra_bits;
  uint8_t extra;
};

// For each run, 3 to 258 bytes.
constexpr std::array<RunLength, max_run - min_run + 1> run_lengths = [] {
  constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<RunLength, max_run - min_run + 1> table{};
  for (std::size_t n = min_run; n <= max_run; ++n) {
    int i = 28;  // 258 has a symbol of its own, though 284's extra bits could say it too
    while (base[i] > n) --i;
    table[n - min_run] = {uint16_t(257 + i), extra[i], uint8_t(n - base[i])};
  }
  return table;
}();

// Eight bytes, the first lowest.
uint64_t load_le64(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

void store_le64(uint8_t* at, uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(at, &word, 8);
}

// The most bits one put takes: what a 64-bit word holds beside the 7 left.
constexpr int max_put = 56;

// Bits into out from out[at] on, first bit lowest. Room is made before each
// block for all it writes, and eight bytes more for the word stores.
struct BitWriter {
  std::vector<uint8_t>& out;
  std::size_t at;
  uint64_t bits = 0;
  int count = 0;

  void make_room(std::size_t bytes) {
    const std::size_t wanted = at + bytes + 16;
    if (out.size() < wanted) out.resize(std::max(wanted, out.size() + out.size() / 2));
  }
  void put(uint64_t value, int n) {  // n at most max_put
    bits |= value << count;
    count += n;
    store_le64(out.data() + at, bits);
    at += std::size_t(count >> 3);
    bits >>= count & ~7;
    count &= 7;
  }
  void put(const Code& code) { put(code.bits, code.length); }
  // To the next whole byte, with zeros.
  void align() {
    for (; count > 0; count -= 8, bits >>= 8) out[at++] = uint8_t(bits);
    bits = 0;
    count = 0;
  }
};

constexpr uint64_t ones = 0x0101010101010101u;

// Eight bytes, and the same as eight literal tokens.
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint16_t Tokens8 __attribute__((vector_size(16)));

struct Block {
  std::array<uint16_t, block_tokens> tokens;
  std::size_t size = 0;
  std::array<uint32_t, token_kinds> counts;
};

// How many of the first limit bytes at run are value, from min_run on:
// eight at a time, as screens have long runs.
std::size_t run_from(const uint8_t* run, std::size_t limit, uint8_t value) {
  const uint64_t all = value * ones;
  std::size_t n = min_run;
  for (; n + 8 <= limit; n += 8)
    if (const uint64_t differ = load_le64(run + n) ^ all; differ != 0)
      return n + std::size_t(std::countr_zero(differ) / 8);
  while (n < limit && run[n] == value) ++n;
  return n;
}

// Tokens from data[from] on, up to a block's worth; where they end. Where
// eight bytes and the two after them are there, a run's start is looked for
// among eight at once: byte k of the word below is zero where the three from
// k are the byte before k (the lowest such byte is found exactly). The eight
// are written as literals whatever, and those from the run on are written
// over: a branch a run instead of one a byte.
std::size_t tokenize(const uint8_t* data, std::size_t size, std::size_t from, Block& block) {
  std::size_t at = from, t = 0;
  const auto run = [&] {
    const std::size_t n = run_from(data + at, std::min(max_run, size - at), data[at - 1]);
    block.tokens[t++] = uint16_t(256 + n - min_run);
    at += n;
  };
  while (at < size && t < block_tokens) {
    if (at > 0 && size - at >= 8 + min_run - 1 && block_tokens - t >= 8 + 1) {
      const uint64_t before = load_le64(data + at - 1);
      const uint64_t x = (load_le64(data + at) ^ before) | (load_le64(data + at + 1) ^ before) |
                         (load_le64(data + at + 2) ^ before);
      const uint64_t zero = (x - ones) & ~x & (ones << 7);
      Bytes8 bytes;
      std::memcpy(&bytes, data + at, sizeof bytes);
      const Tokens8 literals8 = __builtin_convertvector(bytes, Tokens8);
      std::memcpy(&block.tokens[t], &literals8, sizeof literals8);
      const std::size_t literals = zero ? std::size_t(std::countr_zero(zero) / 8) : 8;
      t += literals;
      at += literals;
      if (zero) run();
    } else if (at > 0 && size - at >= min_run && data[at] == data[at - 1] &&
               data[at + 1] == data[at - 1] && data[at + 2] == data[at - 1]) {
      run();
    } else {
      block.tokens[t++] = data[at++];
    }
  }
  block.size = t;
  // Counted in eight tables, in turn: counting one token again and again
  // (zeros, mostly) would otherwise wait on each increment.
  uint16_t counts[8][token_kinds] = {};  // a block's tokens fit
  std::size_t i = 0;
  for (; i + 8 <= t; i += 8)
    for (std::size_t k = 0; k < 8; ++k) ++counts[k][block.tokens[i + k]];
  for (; i < t; ++i) ++counts[i & 7][block.tokens[i]];
  for (int v = 0; v < token_kinds; ++v) {
    block.counts[v] = 0;
    for (const auto& table : counts) block.counts[v] += table[v];
  }
  return at;
}

// A block's Huffman codes and the header that describes them.
struct Tables {
  std::array<uint8_t, length_symbols> lengths{};
  std::array<Code, length_symbols> codes{};
  std::array<Code, token_kinds> token_codes{};  // a run's: its length, extra bits and distance
  int sent_lengths = 0;                         // HLIT + 257
  // The code lengths as the header sends them: symbols of the code-length
  // code (16 to 18 repeat), each with its extra bits.
  std::vector<std::array<uint8_t, 2>> header;
  std::array<uint8_t, length_code_symbols> header_lengths{};
  std::array<Code, length_code_symbols> header_codes{};
  int sent_header_lengths = 0;  // HCLEN + 4
  std::size_t bits = 0;         // the whole block's, header and end of block included
};

// The distance code: two codes of one bit (a code of one symbol is not
// taken by every decoder); runs use distance 1, the first.
constexpr int distance_codes = 2;
constexpr uint8_t distance_lengths[distance_codes] = {1, 1};

// The extra bits of the code-length code's repeats, symbols 16 to 18.
constexpr uint8_t repeat_extra_bits[3] = {2, 3, 7};

void run_lengths_coded(const uint8_t* lengths, int n, Tables& tables) {
  tables.header.clear();
  std::array<uint32_t, length_code_symbols> counts{};
  for (int i = 0; i < n;) {
    const uint8_t length = lengths[i];
    int same = 1;
    while (i + same < n && lengths[i + same] == length) ++same;
    int left = same;
    if (length == 0) {
      for (; left >= 11; left -= std::min(left, 138))
        tables.header.push_back({18, uint8_t(std::min(left, 138) - 11)});
      if (left >= 3) tables.header.push_back({17, uint8_t(left - 3)}), left = 0;
    } else {
      tables.header.push_back({length, 0});
      --left;
      for (; left >= 3; left -= std::min(left, 6))
        tables.header.push_back({16, uint8_t(std::min(left, 6) - 3)});
    }
    for (; left > 0; --left) tables.header.push_back({length, 0});
    i += same;
  }
  for (const auto& [symbol, extra] : tables.header) ++counts[symbol];
  code_lengths(counts.data(), length_code_symbols, max_length_code_bits,
               tables.header_lengths.data());
  make_codes(tables.header_lengths.data(), length_code_symbols, tables.header_codes.data());
  tables.sent_header_lengths = length_code_symbols;
  while (tables.sent_header_lengths > 4 &&
         tables.header_lengths[length_code_order[tables.sent_header_lengths - 1]] == 0)
    --tables.sent_header_lengths;
  tables.bits = 3 + 5 + 5 + 4 + 3 * std::size_t(tables.sent_header_lengths);
  for (const auto& [symbol, extra] : tables.header)
    tables.bits +=
        tables.header_lengths[symbol] + (symbol >= 16 ? repeat_extra_bits[symbol - 16] : 0);
}

void make_tables(const Block& block, Tables& tables) {
  std::array<uint32_t, length_symbols> counts{};
  for (int t = 0; t < 256; ++t) counts[t] = block.counts[t];
  counts[end_of_block] = 1;
  for (std::size_t n = min_run; n <= max_run; ++n)
    counts[run_lengths[n - min_run].symbol] += block.counts[256 + n - min_run];
  code_lengths(counts.data(), length_symbols, max_code_bits, tables.lengths.data());
  make_codes(tables.lengths.data(), length_symbols, tables.codes.data());
  tables.sent_lengths = length_symbols;
  while (tables.lengths[tables.sent_lengths - 1] == 0) --tables.sent_lengths;

  std::array<uint8_t, length_symbols + distance_codes> sent{};
  std::copy_n(tables.lengths.begin(), tables.sent_lengths, sent.begin());
  std::copy_n(distance_lengths, distance_codes, sent.begin() + tables.sent_lengths);
  run_lengths_coded(sent.data(), tables.sent_lengths + distance_codes, tables);

  for (int t = 0; t < 256; ++t) tables.token_codes[t] = tables.codes[t];
  for (std::size_t n = min_run; n <= max_run; ++n) {
    const RunLength& run = run_lengths[n - min_run];
    const Code& code = tables.codes[run.symbol];
    // Then distance 1: the first distance code, a zero bit.
    tables.token_codes[256 + n - min_run] = {code.bits | uint32_t(run.extra) << code.length,
                                             uint8_t(code.length + run.extra_bits + 1)};
  }
  for (int t = 0; t < token_kinds; ++t)
    tables.bits += std::size_t(block.counts[t]) * tables.token_codes[t].length;
  tables.bits += tables.codes[end_of_block].length;
}

void put_huffman_block(const Block& block, const Tables& tables, bool last, BitWriter& out) {
  out.make_room(tables.bits / 8 + 1);
  out.put(last ? 1 : 0, 1);
  out.put(2, 2);  // Huffman codes of its own
  out.put(uint32_t(tables.sent_lengths - 257), 5);
  out.put(distance_codes - 1, 5);
  out.put(uint32_t(tables.sent_header_lengths - 4), 4);
  for (int i = 0; i < tables.sent_header_lengths; ++i)
    out.put(tables.header_lengths[length_code_order[i]], 3);
  for (const auto& [symbol, extra] : tables.header) {
    out.put(tables.header_codes[symbol]);
    if (symbol >= 16) out.put(extra, repeat_extra_bits[symbol - 16]);
  }
  // Three tokens' codes at a time where they fit a put, otherwise two (at
  // most 42 bits) and one: each put waits on the one before, so fewer of
  // them is what makes this loop fast. Only runs have codes long enough not
  // to fit.
  std::size_t t = 0;
  for (; t + 3 <= block.size; t += 3) {
    const Code& a = tables.token_codes[block.tokens[t]];
    const Code& b = tables.token_codes[block.tokens[t + 1]];
    const Code& c = tables.token_codes[block.tokens[t + 2]];
    const uint64_t two = a.bits | uint64_t(b.bits) << a.length;
    const int n = a.length + b.length;
    if (n + c.length <= max_put) {
      out.put(two | uint64_t(c.bits) << n, n + c.length);
    } else {
      out.put(two, n);
      out.put(c);
    }
  }
  for (; t < block.size; ++t) out.put(tables.token_codes[block.tokens[t]]);
  out.put(tables.codes[end_of_block]);
}

constexpr std::size_t max_stored = 65535;

std::size_t stored_bits(std::size_t bytes) {
  return (bytes / max_stored + 1) * (3 + 7 + 32) + bytes * 8;
}

// Bytes as stored blocks, at most 65,535 bytes each; always one, if empty.
void put_stored(const uint8_t* bytes, std::size_t size, bool last, BitWriter& out) {
  out.make_room(stored_bits(size) / 8 + 1);
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(max_stored, size - done);
    out.put(last && done + n == size ? 1 : 0, 1);
    out.put(0, 2);
    out.align();
    const uint8_t lengths[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
    std::memcpy(out.out.data() + out.at, lengths, 4);
    if (n > 0) std::memcpy(out.out.data() + out.at + 4, bytes + done, n);  // bytes may be null
    out.at += 4 + n;
    done += n;
  } while (done < size);
}

// data[from, to) as deflate blocks at the end of out, the last of them the
// stream's final block if last; otherwise they end with an empty stored
// block, at a whole byte, where the blocks of the next piece can follow.
void deflate_piece(const uint8_t* data, std::size_t from, std::size_t to, bool last,
                   std::vector<uint8_t>& out) {
  BitWriter writer{out, out.size()};
  thread_local Block block;
  thread_local Tables tables;
  do {
    const std::size_t end = tokenize(data, to, from, block);
    const bool final = last && end == to;
    if (block.size == 0) {
      put_stored(data + from, 0, final, writer);
    } else {
      make_tables(block, tables);
      if (tables.bits < stored_bits(end - from))
        put_huffman_block(block, tables, final, writer);
      else
        put_stored(data + from, end - from, final, writer);
    }
    from = end;
  } while (from < to);
  if (!last) put_stored(data, 0, false, writer);
  writer.align();
  out.resize(writer.at);
}

// Streams are deflated in pieces, taken in turn by the thread that asks and
// helpers: a snapshot is written in about a third of the time, whichever of
// its parts hold the most literals. A stream of more than one piece gets a
// number of them that the threads share evenly, each of at most this size:
// small enough that a helper that wakes late is left fewer of them.
constexpr std::size_t largest_piece = std::size_t{1} << 16;
constexpr int helper_count = 2;

std::size_t piece_size(std::size_t size) {
  constexpr std::size_t threads = helper_count + 1;
  std::size_t count = (size + largest_piece - 1) / largest_piece;
  if (count > 1) count = (count + threads - 1) / threads * threads;
  return count > 1 ? (size + count - 1) / count : std::max<std::size_t>(size, 1);
}

// A helper thread, kept from one stream to the next: one made for each
// would cost more than it saves, its stack and tables faulted in anew.
class Helper {
 public:
  // Starts job there; false when another stream has it, or no thread can be
  // had.
  bool start(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    if (!started_) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      started_ = true;
    }
    job_ = std::move(job);
    busy_ = true;
    wanted_.notify_one();
    return true;
  }
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [this] { return bool(job_); });
      const std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      job();
      lock.lock();
      busy_ = false;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wanted_, done_;
  std::function<void()> job_;
  bool busy_ = false, started_ = false;
};

std::array<Helper, helper_count>& deflate_helpers() {
  // Never destroyed: a run may end (exit) while another thread deflates.
  static std::array<Helper, helper_count>& helpers = *new std::array<Helper, helper_count>;
  return helpers;
}

// Waits for the helpers' parts, however the rest ends: they use what is on
// the stream's stack.
struct HelpersWaited {
  std::array<Helper*, helper_count> started{};
  ~HelpersWaited() {
    for (Helper* helper : started)
      if (helper) helper->wait();
  }
};

// The pieces' Adler-32s, each of its own bytes from 1, as the stream's: the
// sums of a piece follow from those of the bytes before it and its length.
uint32_t joined_adler(const std::vector<std::pair<uint32_t, std::size_t>>& pieces) {
  constexpr uint64_t base = 65521;
  uint64_t low = 1, high = 0;
  for (const auto& [adler, size] : pieces) {
    // Every byte of the piece adds the low sum before it to the high sum.
    high = (high + (size % base) * (low + base - 1) + (adler >> 16)) % base;
    low = (low + (adler & 0xFFFF) + base - 1) % base;
  }
  return uint32_t(high << 16 | low);
}

// The stream of size bytes, bytes(from, to) giving where piece [from, to)
// is, from the byte before it when from > 0 (what a run at its start
// repeats).
void deflate_by_pieces(std::size_t size,
                       const std::function<const uint8_t*(std::size_t, std::size_t)>& bytes,
                       std::vector<uint8_t>& out) {
  out.insert(out.end(), {0x78, 0x01});  // deflate, a 32 KiB window; the fastest level
  const std::size_t piece_length = piece_size(size);
  const std::size_t count = std::max<std::size_t>(1, (size + piece_length - 1) / piece_length);
  std::vector<std::vector<uint8_t>> pieces(count);
  std::vector<std::pair<uint32_t, std::size_t>> adlers(count);
  std::atomic<std::size_t> next = 0;
  const auto deflate_pieces = [&] {
    for (std::size_t i; (i = next++) < count;) {
      const std::size_t from = i * piece_length, to = std::min(size, from + piece_length);
      const std::size_t before = from > 0 ? 1 : 0;
      const uint8_t* piece = bytes(from, to);
      deflate_piece(piece, before, before + to - from, i + 1 == count, pieces[i]);
      adlers[i] = {libdeflate_adler32(1, piece + before, to - from), to - from};
    }
  };
  std::array<Helper, helper_count>& helpers = deflate_helpers();
  std::mutex failed;
  std::exception_ptr failure;
  {
    HelpersWaited waited;
    for (int h = 0; h < helper_count && std::size_t(h + 1) < count; ++h)
      if (helpers[h].start([&] {
            try {
              deflate_pieces();
            } catch (...) {
              std::lock_guard lock(failed);
              failure = std::current_exception();
            }
          }))
        waited.started[h] = &helpers[h];
    deflate_pieces();
  }
  if (failure) std::rethrow_exception(failure);
  for (const std::vector<uint8_t>& piece : pieces)
    out.insert(out.end(), piece.begin(), piece.end());
  const uint32_t adler = joined_adler(adlers);
  out.insert(out.end(),
             {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
}

}  // namespace

void start_deflate_helpers() {
  for (Helper& helper : deflate_helpers()) helper.start([] {});
}

void deflate_runs(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
  deflate_by_pieces(
      size, [data](std::size_t from, std::size_t) { return data + from - (from > 0 ? 1 : 0); },
      out);
}

void deflate_runs(std::size_t size, const PieceFill& fill, std::vector<uint8_t>& out) {
  deflate_by_pieces(
      size,
      [&fill](std::size_t from, std::size_t to) {
        // Each thread's piece, kept for the next, in room for the largest
        // (a vector grown by one byte would double).
        thread_local std::vector<uint8_t> piece;
        from -= from > 0 ? 1 : 0;
        piece.reserve(largest_piece + 1);
        piece.resize(to - from);
        fill(from, to, piece.data());
        return static_cast<const uint8_t*>(piece.data());
      },
      out);
}

}  // namespace png
