// The bit reader: a PIC file as one stream of bits, most significant bit of
// every byte first.
//
// The input comes from a byte source in chunks of up to 4096 bytes, and a
// chunk is read only when a bit of it is really wanted, so a file that ends
// with the last bit the picture needs decodes without error and the reads
// happen in the same order as a byte-at-a-time reader would make them.
//
// Unread bits wait in a 64-bit window, left-aligned; below them it may hold
// the first bits of the next byte of the chunk, which the next refill puts
// there again.
// When the input ends while bits are still wanted, the reader marks itself
// failed and hands out zeros from then on: every loop over the stream still
// ends (a zero bit closes a length prefix, a chain and a run), and the
// decoder checks the mark once per run and per header field loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavlo::pic {

// Where the bytes come from: a block of memory given whole, or a read
// function (bytes read, 0 at the end, negative on failure; more than asked
// is taken as the end, since those bytes cannot be trusted).
struct ByteSource {
  const uint8_t* memory = nullptr;
  std::size_t memory_size = 0;
  long (*read)(void* user, void* buffer, std::size_t size) = nullptr;
  void* user = nullptr;
};

constexpr std::size_t chunk_size = 4096;

// The part of the reader that every bit taken touches.
struct BitWindow {
  uint64_t window = 0;            // unread bits at the top
  int count = 0;                  // unread bits in the window, 0..63
  const uint8_t* next = nullptr;  // the chunk's bytes not yet in the window
  const uint8_t* end = nullptr;
};

struct BitReader : BitWindow {
  bool failed = false;        // the input ended or failed while bits were wanted
  bool read_error = false;    // the read function reported an error
  bool memory_given = false;  // a memory source hands out its block once
  ByteSource source;
  uint8_t buffer[chunk_size];
};

// A decoding loop's own copy of a reader's window, so that the window can
// stay in registers: it is put back (save) before anything else uses the
// reader and taken again (load) after.
struct LocalBits : BitWindow {
  BitReader* home;
  explicit LocalBits(BitReader& reader) : BitWindow(reader), home(&reader) {}
  void save() const { static_cast<BitWindow&>(*home) = *this; }
  void load() { static_cast<BitWindow&>(*this) = *home; }
};

// Empties the reader: the next bit wanted reads a fresh chunk.
void reset(BitReader& r);
void set_source(BitReader& r, const ByteSource& source);

// Makes at least n bits (n <= 56) unread, reading the next chunk only when
// the current one cannot give them; marks the reader failed when the input
// has none left.
void fill_slow(BitReader& r, int n);
inline void fill_slow(LocalBits& r, int n) {
  r.save();
  fill_slow(*r.home, n);
  r.load();
}

inline bool failed(const BitReader& r) { return r.failed; }
inline bool failed(const LocalBits& r) { return r.home->failed; }
// Something other than the input stopped the stream (memory): the reader
// gives zeros from here on, so every loop over it ends.
inline void mark_failed(BitReader& r) {
  r.failed = true;
  r.window = 0;
  r.count = 63;
  r.next = r.end;
}
inline void mark_failed(LocalBits& r) {
  r.save();
  mark_failed(*r.home);
  r.load();
}

// The reads work on a reader or on a loop's copy of one (Bits).

// Moves whole bytes of the current chunk into the window; never reads a new
// chunk. Without a branch on the count: eight bytes are loaded, the whole
// bytes that fit are taken, and the window ends with 56 to 63 bits.
template <class Bits>
[[gnu::always_inline]] inline void refill(Bits& r) {
  if (r.end - r.next >= 8) {
    uint64_t bytes;
    std::memcpy(&bytes, r.next, 8);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    r.window |= bytes >> r.count;
    r.next += static_cast<unsigned>(r.count ^ 63) >> 3;  // 63 - count, count being 0..63
    r.count |= 56;
    return;
  }
  while (r.count <= 55 && r.next < r.end) {
    r.window |= uint64_t{*r.next++} << (56 - r.count);
    r.count += 8;
  }
}

template <class Bits>
[[gnu::always_inline]] inline void fill(Bits& r, int n) {
  if (r.count < n) fill_slow(r, n);
}

// The next n bits (1 <= n <= 32) without taking them; fill first.
template <class Bits>
[[gnu::always_inline]] inline uint32_t peek(const Bits& r, int n) {
  return static_cast<uint32_t>(r.window >> (64 - n));
}
template <class Bits>
[[gnu::always_inline]] inline void skip(Bits& r, int n) {
  r.window <<= n;
  r.count -= n;
}

template <class Bits>
[[gnu::always_inline]] inline unsigned read_bit(Bits& r) {
  fill(r, 1);
  const unsigned bit = static_cast<unsigned>(r.window >> 63);
  skip(r, 1);
  return bit;
}

// Up to 32 bits, first bit most significant; a count of 0 reads nothing.
template <class Bits>
[[gnu::always_inline]] inline uint32_t read_bits32(Bits& r, int n) {
  if (n == 0) return 0;
  fill(r, n);
  const uint32_t value = peek(r, n);
  skip(r, n);
  return value;
}

// Any number of bits: all are taken, the last 32 of them are kept.
template <class Bits>
[[gnu::always_inline]] inline uint32_t read_long_bits(Bits& r, unsigned n) {
  if (n <= 32) return read_bits32(r, static_cast<int>(n));
  uint64_t value = 0;
  while (n > 0) {
    const int piece = n < 32 ? static_cast<int>(n) : 32;
    value = (value << piece) | read_bits32(r, piece);
    n -= static_cast<unsigned>(piece);
  }
  return static_cast<uint32_t>(value);
}

template <class Bits>
[[gnu::always_inline]] inline uint16_t read_bits(Bits& r, unsigned n) {
  return static_cast<uint16_t>(read_long_bits(r, n));
}

template <class Bits>
[[gnu::always_inline]] inline unsigned read_pair(Bits& r) {
  return read_bits32(r, 2);
}

// A field of `width` bits of which only the first min(width, keep) are kept.
template <class Bits>
[[gnu::always_inline]] inline uint16_t read_field_top(Bits& r, unsigned width, unsigned keep) {
  if (width <= keep) return read_bits(r, width);
  const uint16_t top = read_bits(r, keep);
  read_long_bits(r, width - keep);
  return top;
}

// The variable-length run length: k - 1 one-bits and a zero, then k bits v;
// the length is v + 2^k - 1 in 32 bits. Codes of up to 36 bits (k <= 18,
// every run of a picture up to 768 x 512) come straight from the window.
uint32_t read_long_length(BitReader& r);
inline uint32_t read_long_length(LocalBits& r) {
  r.save();
  const uint32_t length = read_long_length(*r.home);
  r.load();
  return length;
}

// The length whose code starts a window holding at least 36 bits, with the
// code's size; 0 when the code is longer than 36 bits.
[[gnu::always_inline]] inline uint32_t window_length(uint64_t window, int& code_bits) {
  const int ones = std::countl_one(window);
  if (ones >= 18) return 0;
  const int k = ones + 1;
  code_bits = 2 * k;
  return (static_cast<uint32_t>(window >> (64 - 2 * k)) & ((1u << k) - 1)) + (1u << k) - 1;
}

template <class Bits>
[[gnu::always_inline]] inline uint32_t read_length(Bits& r) {
  refill(r);
  if (r.count >= 36) {
    int code_bits;
    if (const uint32_t length = window_length(r.window, code_bits)) {
      skip(r, code_bits);
      return length;
    }
  }
  return read_long_length(r);
}

}  // namespace tavlo::pic
