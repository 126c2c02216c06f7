// The bit reader: a PIC file as one stream of bits, most significant bit of
// every byte first.
//
// The input comes from a byte source in chunks of up to 4096 bytes, and a
// chunk is read only when a bit of it is really wanted, so a file that ends
// with the last bit the picture needs decodes without error and the reads
// happen in the same order as a byte-at-a-time reader would make them.
//
// Unread bits wait in a 64-bit window, left-aligned, with zeros below them.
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
// function (bytes read, 0 at the end, negative on failure).
struct ByteSource {
  const uint8_t* memory = nullptr;
  std::size_t memory_size = 0;
  long (*read)(void* user, void* buffer, std::size_t size) = nullptr;
  void* user = nullptr;
};

constexpr std::size_t chunk_size = 4096;

struct BitReader {
  uint64_t window = 0;            // unread bits at the top, zeros below
  int count = 0;                  // unread bits in the window, 0..64
  const uint8_t* next = nullptr;  // the chunk's bytes not yet in the window
  const uint8_t* end = nullptr;
  bool failed = false;      // the input ended or failed while bits were wanted
  bool memory_given = false;  // a memory source hands out its block once
  ByteSource source;
  uint8_t buffer[chunk_size];
};

// Empties the reader: the next bit wanted reads a fresh chunk.
void reset(BitReader& r);
void set_source(BitReader& r, const ByteSource& source);

// Moves whole bytes of the current chunk into the window while it has room;
// never reads a new chunk.
inline void refill(BitReader& r) {
  if (r.end - r.next >= 8 && r.count <= 56) {
    uint64_t bytes;
    std::memcpy(&bytes, r.next, 8);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    r.window |= bytes >> r.count;
    const int taken = (64 - r.count) >> 3;
    r.next += taken;
    r.count += taken * 8;
    return;
  }
  while (r.count <= 56 && r.next < r.end) {
    r.window |= uint64_t{*r.next++} << (56 - r.count);
    r.count += 8;
  }
}

// Makes at least n bits (n <= 57) unread, reading the next chunk only when
// the current one cannot give them; marks the reader failed when the input
// has none left.
void fill_slow(BitReader& r, int n);

inline void fill(BitReader& r, int n) {
  if (r.count < n) fill_slow(r, n);
}

// The next n bits (n <= 32) without taking them; fill first.
inline uint32_t peek(const BitReader& r, int n) {
  return static_cast<uint32_t>(r.window >> (64 - n));
}
inline void skip(BitReader& r, int n) {
  r.window <<= n;
  r.count -= n;
}

inline unsigned read_bit(BitReader& r) {
  fill(r, 1);
  const unsigned bit = static_cast<unsigned>(r.window >> 63);
  skip(r, 1);
  return bit;
}

// Up to 32 bits, first bit most significant; a count of 0 reads nothing.
inline uint32_t read_bits32(BitReader& r, int n) {
  if (n == 0) return 0;
  fill(r, n);
  const uint32_t value = peek(r, n);
  skip(r, n);
  return value;
}

// Any number of bits: all are taken, the last 32 of them are kept.
inline uint32_t read_long_bits(BitReader& r, unsigned n) {
  if (n <= 32) return read_bits32(r, static_cast<int>(n));
  uint64_t value = 0;
  while (n > 0) {
    const int piece = n < 32 ? static_cast<int>(n) : 32;
    value = (value << piece) | read_bits32(r, piece);
    n -= static_cast<unsigned>(piece);
  }
  return static_cast<uint32_t>(value);
}

inline uint16_t read_bits(BitReader& r, unsigned n) {
  return static_cast<uint16_t>(read_long_bits(r, n));
}

inline unsigned read_pair(BitReader& r) { return read_bits32(r, 2); }

// A field of `width` bits of which only the first min(width, keep) are kept.
inline uint16_t read_field_top(BitReader& r, unsigned width, unsigned keep) {
  if (width <= keep) return read_bits(r, width);
  const uint16_t top = read_bits(r, keep);
  read_long_bits(r, width - keep);
  return top;
}

// The variable-length run length: k - 1 one-bits and a zero, then k bits v;
// the length is v + 2^k - 1 in 32 bits.
inline uint32_t read_length(BitReader& r) {
  uint32_t k = 0;
  for (;;) {
    fill(r, 1);
    // The zeros below the unread bits stop the count at r.count.
    const int ones = std::countl_one(r.window);
    if (ones < r.count) {
      k += static_cast<uint32_t>(ones) + 1;
      if (ones == 63) {
        r.window = 0;  // a shift by 64 would leave the window as it is
        r.count = 0;
      } else {
        skip(r, ones + 1);
      }
      break;
    }
    k += static_cast<uint32_t>(r.count);
    r.window = 0;
    r.count = 0;
  }
  // The common short codes come from the window in one step.
  const uint32_t value = k <= 32 ? read_bits32(r, static_cast<int>(k)) : read_long_bits(r, k);
  const uint32_t power = k < 32 ? uint32_t{1} << k : 0;
  return value + power - 1;
}

}  // namespace tavlo::pic
