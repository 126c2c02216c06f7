// The bit reader: length codes, pairs and counts across byte and chunk
// edges, chunks read only when a bit of them is wanted, the end of the
// input, and reset.
#include "pic/bit_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "pic/pic_fixture.h"

namespace {

using namespace tavlo::pic;
using pic_test::bits_from_text;

// Bytes handed out in chunks of at most `largest` bytes, counting the reads.
struct ChunkedInput {
  std::vector<uint8_t> bytes;
  std::size_t largest = chunk_size;
  std::size_t position = 0;
  int reads = 0;
  static long read(void* user, void* buffer, std::size_t size) {
    auto& in = *static_cast<ChunkedInput*>(user);
    ++in.reads;
    const std::size_t n = std::min({size, in.largest, in.bytes.size() - in.position});
    std::memcpy(buffer, in.bytes.data() + in.position, n);
    in.position += n;
    return static_cast<long>(n);
  }
};

class BitReaderTest : public ::testing::Test {
 protected:
  void open(std::vector<uint8_t> bytes, std::size_t largest = chunk_size) {
    input = {std::move(bytes), largest};
    ByteSource source;
    source.read = ChunkedInput::read;
    source.user = &input;
    set_source(r, source);
  }
  ChunkedInput input;
  BitReader r;
};

struct LengthCase {
  const char* bits;
  uint32_t length;
};

TEST_F(BitReaderTest, LengthCodesAndTheBitsTheyTake) {
  const LengthCase cases[] = {
      {"0 0", 1},
      {"0 1", 2},
      {"10 00", 3},
      {"10 11", 6},
      {"110 000", 7},
      {"1110 0000", 15},
      {"11111111 11111111 10 101010101010101010", 0x3FFFF + 0x2AAAA},
      // A 32-bit prefix: 2^32 is 0 in 32 bits, so the sum wraps.
      {"11111111 11111111 11111111 11111110  00000000 00000000 00000000 00000001", 0},
      {"11111111 11111111 11111111 11111110  00000000 00000000 00000000 00000000", 0xFFFFFFFF},
      // Prefixes longer than the window: the value keeps its last 32 bits.
      {"11111111 11111111 11111111 11111111 11111111 11111111 11111111 11111110 "
       "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000101",
       4},
  };
  for (const auto& c : cases) {
    for (const std::size_t largest : {chunk_size, std::size_t{1}}) {
      // A marker bit of 1 after the code shows that exactly the code was taken.
      open(bits_from_text(std::string(c.bits) + " 1"), largest);
      EXPECT_EQ(read_length(r), c.length) << c.bits;
      EXPECT_EQ(read_bit(r), 1u) << c.bits;
      EXPECT_FALSE(r.failed) << c.bits;
    }
  }
}

TEST_F(BitReaderTest, FixedCountsKeepTheLastBitsTaken) {
  open(
      bits_from_text("1010 1111000011110000 "                      // 20 bits into 16
                     "11111111 10000000000000000000000000000001 "  // 40 bits into 32
                     "11000000"));
  EXPECT_EQ(read_bits(r, 20), 0xF0F0);
  EXPECT_EQ(read_long_bits(r, 40), 0x80000001u);
  EXPECT_EQ(read_bits(r, 8), 0xC0);
}

TEST_F(BitReaderTest, TheNextChunkIsReadOnlyWhenItsFirstBitIsWanted) {
  std::vector<uint8_t> file(4097, 0);
  file[4095] = 0x01;  // last bit of the first chunk 1
  file[4096] = 0x7F;  // next chunk's first bit 0
  open(file);
  for (int i = 0; i < 4095; ++i) read_bits(r, 8);
  EXPECT_EQ(read_bits(r, 7), 0);
  EXPECT_EQ(input.reads, 1);
  EXPECT_EQ(read_bit(r), 1u);  // the last bit: still no read
  EXPECT_EQ(input.reads, 1);
  EXPECT_EQ(read_bits(r, 0), 0);  // a count of 0 wants nothing
  EXPECT_EQ(input.reads, 1);
  EXPECT_EQ(read_bit(r), 0u);
  EXPECT_EQ(input.reads, 2);
  EXPECT_EQ(read_bits(r, 7), 0x7F);
  EXPECT_FALSE(r.failed);

  // A pair whose first bit ends one chunk takes its second from the next.
  open(file);
  for (int i = 0; i < 4095; ++i) read_bits(r, 8);
  read_bits(r, 7);
  EXPECT_EQ(read_pair(r), 2u);
  EXPECT_EQ(input.reads, 2);
}

TEST_F(BitReaderTest, WholeChunksReadToTheirLastBitThenTheEndFails) {
  std::vector<uint8_t> file(2 * 4096);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
  open(file);
  for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(read_bits(r, 8), file[i]) << i;
  // A count of 0 takes nothing, even with the input used up.
  EXPECT_EQ(read_bits(r, 0), 0);
  EXPECT_EQ(read_long_bits(r, 0), 0u);
  EXPECT_FALSE(r.failed);
  read_bit(r);
  EXPECT_TRUE(r.failed);
}

TEST_F(BitReaderTest, EveryOperationFailsAtTheEndAndThenGivesZeros) {
  struct Case {
    unsigned taken_first;
    uint32_t (*read)(BitReader&);
  };
  const Case cases[] = {
      {8, [](BitReader& b) { return uint32_t{read_bit(b)}; }},
      {7, [](BitReader& b) { return uint32_t{read_pair(b)}; }},
      {0, [](BitReader& b) { return uint32_t{read_bits(b, 9)}; }},
      {0, [](BitReader& b) { return read_long_bits(b, 40); }},
      {0, [](BitReader& b) { return read_length(b); }},  // a prefix of ones that runs off the end
      {1, [](BitReader& b) { return read_length(b); }},
  };
  for (const auto& c : cases) {
    open({0xFF});
    read_bits(r, c.taken_first);
    EXPECT_FALSE(r.failed);
    c.read(r);
    EXPECT_TRUE(r.failed) << c.taken_first;
    // Zeros from then on: a length code ends at once, and no further read.
    const int reads = input.reads;
    EXPECT_EQ(read_length(r), 1u);
    EXPECT_EQ(read_bits(r, 16), 0);
    EXPECT_EQ(input.reads, reads);
  }
}

TEST_F(BitReaderTest, MixedReadsAgreeWithTheBitsOfTheFile) {
  std::mt19937 random(3);
  std::vector<uint8_t> file(3 * 4096 + 123);
  for (auto& byte : file) byte = static_cast<uint8_t>(random());
  const auto bit_at = [&](std::size_t i) { return uint32_t{file[i / 8] >> (7 - i % 8) & 1u}; };
  // Whole chunks, and chunks of a few bytes, which the window meets often.
  for (const std::size_t largest : {chunk_size, std::size_t{5}}) {
    open(file, largest);
    std::size_t position = 0;
    while (position + 48 < file.size() * 8) {
      const unsigned count = random() % 41;
      uint32_t expected = 0;
      for (unsigned i = 0; i < count; ++i) expected = expected << 1 | bit_at(position + i);
      const bool narrow = random() % 2 == 0;
      const uint32_t got = narrow ? read_bits(r, count) : read_long_bits(r, count);
      ASSERT_EQ(got, narrow ? expected & 0xFFFF : expected)
          << "at bit " << position << ", " << count;
      position += count;
    }
    EXPECT_FALSE(r.failed);
  }
}

TEST_F(BitReaderTest, AMemoryBlockIsOneChunk) {
  const std::vector<uint8_t> bytes = {0x50, 0x49, 0x43};
  ByteSource source;
  source.memory = bytes.data();
  source.memory_size = bytes.size();
  set_source(r, source);
  EXPECT_EQ(read_long_bits(r, 24), 0x504943u);
  EXPECT_FALSE(r.failed);
  read_bit(r);
  EXPECT_TRUE(r.failed);
}

TEST_F(BitReaderTest, ResetStartsAFreshChunk) {
  std::vector<uint8_t> file(4096 + 10);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
  open(file);
  EXPECT_EQ(read_bits(r, 8), 0);
  reset(r);
  // The input has moved on by a whole chunk: byte 4096 comes next, not byte 1.
  EXPECT_EQ(read_bits(r, 8), 4096 % 251);
}

}  // namespace
