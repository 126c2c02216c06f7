#include "pic/bit_reader.h"

namespace tavlo::pic {

void reset(BitReader& r) {
  r.window = 0;
  r.count = 0;
  r.next = r.end = nullptr;
  r.failed = false;
  r.read_error = false;
  r.memory_given = false;
}

void set_source(BitReader& r, const ByteSource& source) {
  r.source = source;
  reset(r);
}

namespace {

// The next chunk: false when the input has nothing more to give.
bool read_chunk(BitReader& r) {
  if (r.failed) return false;
  if (r.source.memory) {
    if (r.memory_given || r.source.memory_size == 0) return false;
    r.memory_given = true;
    r.next = r.source.memory;
    r.end = r.next + r.source.memory_size;
    return true;
  }
  if (!r.source.read) return false;
  // Only a read that delivers nothing stops: a short last chunk is used to its end.
  const long got = r.source.read(r.source.user, r.buffer, chunk_size);
  if (got < 0) r.read_error = true;
  if (got <= 0 || static_cast<unsigned long>(got) > chunk_size) return false;
  r.next = r.buffer;
  r.end = r.buffer + got;
  return true;
}

}  // namespace

void fill_slow(BitReader& r, int n) {
  for (;;) {
    refill(r);
    if (r.count >= n) return;
    if (r.next == r.end && !read_chunk(r)) {
      // Zeros from here on, as many as anything may want.
      r.failed = true;
      r.window = r.count == 0 ? 0 : r.window & ~(~uint64_t{0} >> r.count);
      r.count = 63;
      return;
    }
  }
}

uint32_t read_long_length(BitReader& r) {
  // Through the prefix as far as the window goes at a time, so that the
  // next chunk is read only when the code reaches into it.
  uint32_t k = 0;
  for (;;) {
    fill(r, 1);
    const int ones = std::countl_one(r.window);
    if (ones < r.count) {
      k += static_cast<uint32_t>(ones) + 1;
      skip(r, ones + 1);
      break;
    }
    k += static_cast<uint32_t>(r.count);
    r.window = 0;
    r.count = 0;
  }
  const uint32_t value = read_long_bits(r, k);
  // 2^k in 32 bits: a prefix of 32 bits or more adds nothing.
  const uint32_t power = k < 32 ? uint32_t{1} << k : 0;
  return value + power - 1;
}

}  // namespace tavlo::pic
