// The bit reader over in-memory files: length codes, pairs and counts across
// byte and chunk edges, the end of the file, and reset.
#include "pic/bit_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "control/fatal_stop.h"
#include "pic/pic_fixture.h"

namespace {

using namespace tavlo;
using pic_test::bits_from_text;

class BitReaderTest : public pic_test::PicTest {};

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
  };
  for (const auto& c : cases) {
    // A marker bit of 1 after the code shows that exactly the code was taken.
    open(bits_from_text(std::string(c.bits) + " 1"));
    EXPECT_EQ(bits::read_length(), c.length) << c.bits;
    EXPECT_EQ(bits::read_bit(), 1u) << c.bits;
  }
}

TEST_F(BitReaderTest, FixedCountsKeepTheLastBitsTaken) {
  open(
      bits_from_text("1010 1111000011110000 "                      // 20 bits into 16
                     "11111111 10000000000000000000000000000001 "  // 40 bits into 32
                     "11000000"));
  EXPECT_EQ(bits::read_bits(20), 0xF0F0);
  EXPECT_EQ(bits::read_long_bits(40), 0x80000001u);
  EXPECT_EQ(bits::read_bits(8), 0xC0);
}

TEST_F(BitReaderTest, PairAcrossAByteAndAcrossAChunk) {
  // Byte 0 ends with a 1, byte 1 begins with a 0: the pair is 10.
  open({0x01, 0x7F});
  EXPECT_EQ(bits::read_bits(7), 0);
  EXPECT_EQ(bits::read_pair(), 2u);
  EXPECT_EQ(bit_reader.bits_left, 7);
  EXPECT_EQ(bits::read_bits(7), 0x7F);

  std::vector<uint8_t> file(4097, 0);
  file[4095] = 0x00;  // last bit 0
  file[4096] = 0x80;  // next chunk's first bit 1
  open(file);
  for (int i = 0; i < 4095; ++i) bits::read_bits(8);
  EXPECT_EQ(bits::read_bits(7), 0);
  EXPECT_EQ(bits::read_pair(), 1u);
  EXPECT_EQ(bit_reader.current, 0);  // the second chunk is in the buffer
}

TEST_F(BitReaderTest, WholeChunksReadToTheirLastBitThenTheEndStops) {
  std::vector<uint8_t> file(2 * 4096);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
  open(file);
  for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(bits::read_bits(8), file[i]) << i;
  // A count of 0 takes nothing, even with the file used up.
  EXPECT_EQ(bits::read_bits(0), 0);
  EXPECT_EQ(bits::read_long_bits(0), 0u);
  const auto end = expect_end([] { bits::read_bit(); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "file read error");
  EXPECT_EQ(console, "file read error\n");
}

TEST_F(BitReaderTest, EveryOperationStopsAtTheEnd) {
  struct Case {
    unsigned taken_first;
    std::function<void()> read;
  };
  const Case cases[] = {
      {8, [] { bits::read_bit(); }},    {7, [] { bits::read_pair(); }},
      {0, [] { bits::read_bits(9); }},  {0, [] { bits::read_long_bits(9); }},
      {0, [] { bits::read_length(); }},  // a prefix of ones that runs off the end
      {1, [] { bits::read_length(); }},
  };
  for (const auto& c : cases) {
    reset_fatal_stop();
    open({0xFF});
    bits::read_bits(c.taken_first);
    EXPECT_EQ(expect_end(c.read).message, "file read error") << c.taken_first;
  }
}

TEST_F(BitReaderTest, MixedReadsAgreeWithTheBitsOfTheFile) {
  std::mt19937 random(3);
  std::vector<uint8_t> file(3 * 4096 + 123);
  for (auto& byte : file) byte = static_cast<uint8_t>(random());
  const auto bit_at = [&](std::size_t i) { return uint32_t{file[i / 8] >> (7 - i % 8) & 1u}; };
  open(file);
  std::size_t position = 0;
  while (position + 48 < file.size() * 8) {
    const unsigned count = random() % 41;
    uint32_t expected = 0;
    for (unsigned i = 0; i < count; ++i) expected = expected << 1 | bit_at(position + i);
    const bool narrow = random() % 2 == 0;
    const uint32_t got = narrow ? bits::read_bits(count) : bits::read_long_bits(count);
    ASSERT_EQ(got, narrow ? expected & 0xFFFF : expected) << "at bit " << position << ", " << count;
    position += count;
    // The unread bits of the current byte stay at its top.
    ASSERT_EQ(bit_reader.buffer[bit_reader.current] & ((1u << (8 - bit_reader.bits_left)) - 1), 0u);
  }
}

TEST_F(BitReaderTest, ResetStartsAFreshChunk) {
  std::vector<uint8_t> file(4096 + 10);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
  open(file);
  EXPECT_EQ(bits::read_bits(8), 0);
  bits::reset();
  // The file has moved on by a whole chunk: byte 4096 comes next, not byte 1.
  EXPECT_EQ(bits::read_bits(8), 4096 % 251);
}

}  // namespace
