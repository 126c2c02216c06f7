// The bit reader: the open PIC file as one stream of bits, most significant
// bit of every byte first, read in 4096-byte chunks.
//
// The unread bits of the current byte sit at its top: taking bits shifts the
// byte left in place, so the buffer is consumed destructively and the low,
// already taken bits of the current byte are always 0.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/files.h"

namespace tavlo {

struct BitReader {
  uint8_t buffer[4096];
  uint16_t current = 0;        // index of the byte bits are taken from
  uint16_t bytes_pending = 0;  // bytes after the current one not yet started
  uint16_t bits_left = 0;      // 0..8 bits of the current byte not yet taken
  platform::FileHandle handle = platform::no_file;
};

extern BitReader bit_reader;

namespace bits {
void set_input(platform::FileHandle handle);  // also empties the reader
void reset();                                 // empty: the next bit wanted loads a fresh chunk

// Makes the next byte current, reading a fresh chunk when the buffer is used
// up; "file read error" when the file has nothing more to give.
void load_next_byte();

// The reads are inline: they are the innermost calls of decoding.
inline unsigned read_bit() {
  BitReader& r = bit_reader;
  if (r.bits_left == 0) load_next_byte();
  uint8_t& byte = r.buffer[r.current];
  const unsigned bit = byte >> 7;
  byte = static_cast<uint8_t>(byte << 1);
  --r.bits_left;
  return bit;
}

// Up to 32 bits wanted in one go; more keep only the last 32 taken.
inline uint32_t read_long_bits(unsigned count) {
  BitReader& r = bit_reader;
  const unsigned left = r.bits_left;
  uint8_t* byte = r.buffer + r.current;
  if (count <= left) {
    const unsigned value = static_cast<unsigned>(byte[0]) >> (8 - count);
    byte[0] = static_cast<uint8_t>(byte[0] << count);
    r.bits_left = static_cast<uint16_t>(left - count);
    return value;
  }
  // The usual case, ending within the two bytes after the current one: no
  // chunk edge to meet, so the bits are taken without a loop.
  if (count <= left + 16 && r.bytes_pending >= 2) {
    const uint32_t stream =
        (uint32_t{byte[0]} >> (8 - left)) << 16 | uint32_t{byte[1]} << 8 | byte[2];
    const unsigned rest = count - left;              // 1..16 bits after the current byte
    const unsigned started = (rest + 7) / 8;         // 1 or 2 bytes begun
    const unsigned used = rest - 8 * (started - 1);  // bits taken from the last, 1..8
    byte[started] = static_cast<uint8_t>(byte[started] << used);  // the new current byte
    r.current = static_cast<uint16_t>(r.current + started);
    r.bytes_pending = static_cast<uint16_t>(r.bytes_pending - started);
    r.bits_left = static_cast<uint16_t>(8 - used);
    return stream >> (left + 16 - count);
  }
  uint32_t value = 0;
  while (count > 0) {
    if (r.bits_left == 0) load_next_byte();
    uint8_t& current = r.buffer[r.current];
    const unsigned take = count < r.bits_left ? count : r.bits_left;
    value = (value << take) | (static_cast<unsigned>(current) >> (8 - take));
    current = static_cast<uint8_t>(current << take);
    r.bits_left = static_cast<uint16_t>(r.bits_left - take);
    count -= take;
  }
  return value;
}

inline uint16_t read_bits(unsigned count) { return static_cast<uint16_t>(read_long_bits(count)); }

inline unsigned read_pair() {
  const unsigned high = read_bit();
  return (high << 1) | read_bit();
}

// A field of `width` bits, of which only the first min(width, keep) are
// returned: a field wider than wanted gives its top bits and the rest is
// skipped, however wide it is.
inline uint16_t read_field_top(unsigned width, unsigned keep) {
  if (width <= keep) return read_bits(width);
  const uint16_t top = read_bits(keep);
  read_long_bits(width - keep);
  return top;
}

inline uint32_t read_length() {
  BitReader& r = bit_reader;
  // k counts the prefix's one-bits and its closing zero. Taken bits are 0 at
  // the bottom of the byte, so the leading ones never run past bits_left.
  uint32_t k = 0;
  for (;;) {
    if (r.bits_left == 0) load_next_byte();
    uint8_t& byte = r.buffer[r.current];
    const unsigned ones = static_cast<unsigned>(std::countl_one(byte));
    if (ones < r.bits_left) {
      k += ones + 1;
      byte = static_cast<uint8_t>(static_cast<unsigned>(byte) << (ones + 1));
      r.bits_left = static_cast<uint16_t>(r.bits_left - (ones + 1));
      break;
    }
    k += ones;
    byte = 0;
    r.bits_left = 0;
  }
  const uint32_t value = read_long_bits(k);
  // 2^k in 32 bits: a prefix of 32 bits or more adds nothing.
  const uint32_t power = k < 32 ? uint32_t{1} << k : 0;
  return value + power - 1;
}

}  // namespace bits

}  // namespace tavlo
