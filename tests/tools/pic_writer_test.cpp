// Exact bit streams of the stream writer's emitters and the header forms.
#include "encoder/pic_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using pic_encoder::BitWriter;

// Stops at bit_count(), so the padding in the last byte stays out of the string: after writing the
// two bits 10 the result is "10", not eight digits. Tests that care about padding compare bytes()
// instead.
std::string bit_string(const BitWriter& out) {
  const auto bytes = out.bytes();
  std::string s;
  // Bit 0 is the top bit of byte 0: for i = 10 this reads byte 1 shifted right by 5.
  for (std::size_t i = 0; i < out.bit_count(); ++i)
    s += (bytes[i / 8] >> (7 - i % 8) & 1) ? '1' : '0';
  return s;
}

TEST(BitWriter, PacksMostSignificantFirstAndPadsTheLastByte) {
  BitWriter out;
  out.put_bits(0b101, 3);
  out.put_byte(0xC3);
  out.put_bits(0x1, 40);  // a width beyond 32 adds leading zeros
  // 3 + 8 + 40 = 51 bits, so the last byte holds three written bits and five zero pad bits. The
  // final 1 is bit 50, which lands at 0b00100000 of byte 6.
  EXPECT_EQ(out.bit_count(), 51u);
  const std::vector<uint8_t> expected = {0b10111000, 0b01100000, 0, 0, 0, 0, 0b00100000};
  EXPECT_EQ(out.bytes(), expected);
}

struct LengthCase {
  uint32_t length;
  std::string bits;
};

// A length in group k, from 2^k - 1 to 2^(k+1) - 2, is written as k - 1 ones, a zero, then its
// offset from 2^k - 1 in k bits. Length 6 has k = 2: "1", "0", then 6 - 3 = 3 as "11". The cases
// take both ends of the first groups, where a wrong base or prefix shows first. For 768 * 512 =
// 393216, k is 18 and the offset is 393216 - 262143 = 131073.
TEST(PutLength, WritesThePrefixAndTheOffsetInItsGroup) {
  const LengthCase cases[] = {
      {1, "00"},          {2, "01"},
      {3, "1000"},        {6, "1011"},
      {7, "110000"},      {14, "110111"},
      {15, "11100000"},   {30, "11101111"},
      {31, "1111000000"}, {768 * 512, std::string(17, '1') + "0" + "100000000000000001"},
  };
  for (const auto& c : cases) {
    BitWriter out;
    pic_encoder::put_length(out, c.length);
    EXPECT_EQ(bit_string(out), c.bits) << "length " << c.length;
  }
}

TEST(PutLength, LargestLengthsUseTheReadersWrappingSum) {
  // 2^32 - 2 is the top of the 31-bit group; 2^32 - 1 needs k = 32, where
  // the reader's 2^k is 0 in 32 bits, so the offset is 0 and the sum wraps.
  BitWriter top;
  pic_encoder::put_length(top, 0xFFFFFFFEu);
  // k = 31 here: the offset is 2^32 - 2 - (2^31 - 1) = 2^31 - 1, which is 31 ones.
  EXPECT_EQ(bit_string(top), std::string(30, '1') + "0" + std::string(31, '1'));
  BitWriter wrap;
  pic_encoder::put_length(wrap, 0xFFFFFFFFu);
  // The reader gets 0 + 0 - 1 in 32 bits, which is 0xFFFFFFFF again.
  EXPECT_EQ(bit_string(wrap), std::string(31, '1') + "0" + std::string(32, '0'));
}

// The smallest group starts at 1, so zero has no code and must be refused instead of written as
// some other length.
TEST(PutLength, RefusesZero) {
  BitWriter out;
  EXPECT_THROW(pic_encoder::put_length(out, 0), std::invalid_argument);
}

struct ElementCase {
  const char* name;
  // Each case writes into a fresh BitWriter, so its expected bits start at bit 0 and don't depend
  // on the cases before it.
  std::function<void(BitWriter&)> write;
  const char* bits;
};

// A leading 0 marks a new colour, followed by its 15 bits; a leading 1 marks a cache hit, followed
// by a 7-bit index. That is why bit 15 of a colour has to be dropped: 0x8001 with that bit kept
// would read as cache hit 0. A chain is a 1, its steps and the end code 000, so an empty chain
// "1000" still differs from no chain, "0". Steps -1, 0 and 1 take two bits, while -2 and 2 take
// four and start with 00 like the end code; the third bit tells them apart.
TEST(Emitters, ColoursAndChainsHaveTheirExactBits) {
  const std::vector<int> all_steps = {-1, 0, 1, -2, 2};
  const std::vector<int> no_steps;
  const ElementCase cases[] = {
      {"new colour", [](BitWriter& o) { pic_encoder::put_new_colour(o, 0x7C1F); },
       "0111110000011111"},
      {"new colour drops bit 15", [](BitWriter& o) { pic_encoder::put_new_colour(o, 0x8001); },
       "0000000000000001"},
      {"cache hit 0", [](BitWriter& o) { pic_encoder::put_cache_hit(o, 0); }, "10000000"},
      {"cache hit 127", [](BitWriter& o) { pic_encoder::put_cache_hit(o, 127); }, "11111111"},
      {"cache hit 5", [](BitWriter& o) { pic_encoder::put_cache_hit(o, 5); }, "10000101"},
      {"no chain", [](BitWriter& o) { pic_encoder::put_no_chain(o); }, "0"},
      {"empty chain", [&](BitWriter& o) { pic_encoder::put_chain(o, no_steps); }, "1000"},
      {"every step", [&](BitWriter& o) { pic_encoder::put_chain(o, all_steps); },
       "1"
       "01"
       "10"
       "11"
       "0010"
       "0011"
       "000"},
  };
  for (const auto& c : cases) {
    BitWriter out;
    c.write(out);
    EXPECT_EQ(bit_string(out), c.bits) << c.name;
  }
}

// Index 128 needs an eighth bit, and the step codes cover -2 to 2, so both values would otherwise
// corrupt the bits that follow.
TEST(Emitters, RefuseValuesTheStreamCannotHold) {
  BitWriter out;
  const std::vector<int> wide = {3};
  EXPECT_THROW(pic_encoder::put_cache_hit(out, 128), std::invalid_argument);
  EXPECT_THROW(pic_encoder::put_chain(out, wide), std::invalid_argument);
}

struct ColourCase {
  const char* name;
  uint8_t mode, id;
  uint16_t depth;
  const char* bits;  // of green 1, red 2, blue 3 written as a new colour
};

TEST(Emitters, NewColoursInEveryDirectForm) {
  // Green sits in bits 10 to 14, red in 5 to 9 and blue in 0 to 4. Three different values make a
  // swapped order visible in the expected bits.
  const uint16_t colour = (1 << 10) | (2 << 5) | 3;
  const ColourCase cases[] = {
      {"basic", 0, 0, 15,
       "0"
       "00001"
       "00010"
       "00011"},
      {"typed depth 15", 4, 0, 15,
       "0"
       "00001"
       "00010"
       "00011"},
      {"depth 16, other ID: pad bit after", 0, 0, 16,
       "0"
       "00001"
       "00010"
       "00011"
       "0"},
      {"depth 16, ID low bits 1: gap after green", 0, 9, 16,
       "0"
       "00001"
       "0"
       "00010"
       "00011"},
      {"depth 16, ID low bits 3: bit before, red first", 0, 3, 16,
       "0"
       "0"
       "00010"
       "00001"
       "00011"},
      {"depth 18, ID low bits 3: red first, 6 bits", 0, 11, 18,
       "0"
       "000100"
       "000010"
       "000110"},
      {"depth 24: 8 bits each, intensity on top", 0, 0, 24,
       "0"
       "00001000"
       "00010000"
       "00011000"},
      {"depth 17: 5 bits each and a pad bit", 0, 15, 17,
       "0"
       "00001"
       "00010"
       "00011"
       "0"},
  };
  for (const auto& c : cases) {
    const auto form = pic_encoder::colour_form(c.mode, c.id, c.depth);
    // Asserted, not just expected, because put_new_colour throws for a form that isn't cached.
    // Components wider than 5 bits are shifted up with zeros below: red 2 becomes 000100 in 6 bits
    // and 00010000 in 8.
    ASSERT_EQ(form.kind, pic_encoder::ColourKind::cached) << c.name;
    BitWriter out;
    pic_encoder::put_new_colour(out, form, colour);
    EXPECT_EQ(bit_string(out), c.bits) << c.name;
  }
}

TEST(Emitters, ColourFormsFollowTheHeader) {
  using pic_encoder::ColourKind;
  // The pairs sit on either side of each switch: with mode 0, ID 0 changes from palette to cached
  // between depths 14 and 15, ID 15 between 8 and 9. Depths 0x010F and 0x0104 give the same kinds
  // as 15 and 4, so the high byte doesn't affect the choice.
  const struct {
    uint8_t mode, id;
    uint16_t depth;
    ColourKind kind;
  } cases[] = {
      {0, 0, 4, ColourKind::palette},     {0, 0, 14, ColourKind::palette},
      {0, 0, 15, ColourKind::cached},     {1, 0, 4, ColourKind::cached},
      {0, 15, 8, ColourKind::palette},    {0, 15, 9, ColourKind::cached},
      {0, 3, 8, ColourKind::packed_332},  {2, 0, 8, ColourKind::packed_332},
      {0, 0, 0x010F, ColourKind::cached}, {0, 0, 0x0104, ColourKind::palette},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pic_encoder::colour_form(c.mode, c.id, c.depth).kind, c.kind)
        << int(c.mode) << " " << int(c.id) << " " << c.depth;

  BitWriter out;
  pic_encoder::put_palette_index(out, pic_encoder::colour_form(0, 0, 3), 5);
  // A palette index takes as many bits as the depth, here 3, with no flag bit in front.
  EXPECT_EQ(bit_string(out), "101");
  EXPECT_THROW(pic_encoder::put_palette_index(out, pic_encoder::colour_form(0, 0, 15), 1),
               std::invalid_argument);
  EXPECT_THROW(pic_encoder::put_new_colour(out, pic_encoder::colour_form(0, 0, 4), 1),
               std::invalid_argument);
}

std::vector<uint8_t> header_bytes(const pic_encoder::HeaderFields& fields) {
  BitWriter out;
  pic_encoder::write_header(out, fields);
  // bytes() pads silently, so a header that ended inside a byte would go unnoticed without this
  // check.
  EXPECT_EQ(out.bit_count() % 8, 0u);
  return out.bytes();
}

const std::vector<uint8_t> magic_and_empty_comment = {'P', 'I', 'C', 0x1A, 0x00};

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WriteHeader, BasicFormIsMagicCommentAndBigEndianFields) {
  pic_encoder::HeaderFields fields;
  fields.comment = "/MM/XSS/:hi";
  fields.width = 0x0280;
  fields.height = 0x01E0;
  const std::vector<uint8_t> expected = {'P',  'I',  'C',  '/', 'M',  'M',  '/',  'X',
                                         'S',  'S',  '/',  ':', 'h',  'i',  0x1A, 0x00,
                                         0x00, 0x00, 0x00, 15,  0x02, 0x80, 0x01, 0xE0};
  EXPECT_EQ(header_bytes(fields), expected);
}

// Depth 2 always writes 2^2 = 4 entries, however many are given. Each is the 15-bit colour shifted
// left by one, high byte first: 0x0421 becomes 0x0842.
TEST(WriteHeader, TypeZeroPaletteHasTwoBytesPerEntryEndingInAZeroBit) {
  pic_encoder::HeaderFields fields;
  fields.depth = 2;
  fields.width = 3;
  fields.height = 1;
  fields.palette = {0x7FFF, 0x0421};  // entries 2 and 3 are missing: written as black
  const auto expected =
      join(magic_and_empty_comment, {0, 0, 0, 2, 0, 3, 0, 1, 0xFF, 0xFE, 0x08, 0x42, 0, 0, 0, 0});
  EXPECT_EQ(header_bytes(fields), expected);
}

TEST(WriteHeader, TypedDepthBelowFifteenHasNoPalette) {
  pic_encoder::HeaderFields fields;
  fields.mode = 1;
  fields.depth = 8;
  fields.width = 1;
  fields.height = 1;
  // Given on purpose: the expected bytes end at the height, so a non-zero mode leaves the palette
  // out even at depth 8.
  fields.palette = {0x1234};
  const auto expected = join(magic_and_empty_comment, {1, 0, 0, 8, 0, 1, 0, 1});
  EXPECT_EQ(header_bytes(fields), expected);
}

// ID 15 adds six bytes after the height: position_x, second_field and two zeros. The component
// width byte comes only with a palette, so it's absent at depth 16.
TEST(WriteHeader, ExtendedHeaderWithoutPaletteForDirectDepths) {
  pic_encoder::HeaderFields fields;
  fields.id = 15;
  fields.depth = 16;
  fields.width = 2;
  fields.height = 2;
  fields.position_x = 0x0164;
  fields.second_field = 0xABCD;
  const auto expected =
      join(magic_and_empty_comment, {0, 15, 0, 16, 0, 2, 0, 2, 0x01, 0x64, 0xAB, 0xCD, 0, 0});
  EXPECT_EQ(header_bytes(fields), expected);
}

TEST(WriteHeader, ExtendedPaletteWidensComponentsToTheirWidth) {
  pic_encoder::HeaderFields fields;
  fields.id = 15;
  fields.depth = 1;
  fields.width = 1;
  fields.height = 1;
  fields.palette_component_bits = 8;
  fields.palette = {(31 << 10) | (1 << 5) | 16};  // g 31, r 1, b 16; entry 1 black
  const auto expected =
      join(magic_and_empty_comment,
           {0, 15, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 8, 31 << 3, 1 << 3, 16 << 3, 0, 0, 0});
  EXPECT_EQ(header_bytes(fields), expected);
}

// Entries are packed without padding between them: two entries of 3 x 4 bits fill exactly three
// bytes, and two of 3 x 12 bits fill nine, the second entry starting in the middle of a byte.
TEST(WriteHeader, ExtendedPaletteOfNarrowOrGivenComponents) {
  pic_encoder::HeaderFields narrow;
  narrow.id = 15;
  narrow.depth = 1;
  narrow.width = 1;
  narrow.height = 1;
  narrow.palette_component_bits = 4;
  narrow.palette = {(9 << 10) | (15 << 5) | 3, (1 << 10)};
  // 3 x 4 bits per entry, each the top 4 bits: 0100 0111 0001, 0000 0000 0000.
  EXPECT_EQ(header_bytes(narrow), join(magic_and_empty_comment, {0, 15, 0, 1, 0, 1, 0, 1, 0, 0, 0,
                                                                 0, 0, 0, 4, 0x47, 0x10, 0x00}));

  pic_encoder::HeaderFields given = narrow;
  given.palette_component_bits = 12;
  // The copied palette is still set, with green 1 in entry 1, yet that entry comes out black: once
  // wide_palette is given, its missing entries are not taken from palette.
  given.wide_palette = {{0xABC, 0x123, 0xFFF}};  // entry 1 missing: black
  EXPECT_EQ(header_bytes(given),
            join(magic_and_empty_comment, {0, 15, 0,  1,    0,    1,    0,    1,    0, 0, 0, 0,
                                           0, 0,  12, 0xAB, 0xC1, 0x23, 0xFF, 0xF0, 0, 0, 0, 0}));
}

}  // namespace
