// The pixel stream decoder: the colour cache, every colour form, chains in
// the chain map and their propagation, and whole streams decoded into the
// line ring (through the pre-load pass, which shows nothing).
#include "pic/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "control/fatal_stop.h"
#include "control/picture.h"
#include "control/preload.h"
#include "pic/pic_fixture.h"

namespace {

using namespace tavlo;
using pic_encoder::BitWriter;
using pic_encoder::HeaderFields;
using pic_test::bits_from_text;

constexpr uint16_t red = 31 << 5;
constexpr uint16_t green = 31 << 10;
constexpr uint16_t blue = 31;

HeaderFields plain(uint16_t width, uint16_t height) {
  HeaderFields h;
  h.width = width;
  h.height = height;
  return h;
}

class DecoderTest : public pic_test::PicTest {
 protected:
  static pic::Decoder& d() { return picture_decoder; }
  static pic::ColourCache& cache() { return picture_decoder.cache; }
  static PixelWord* line(int y) { return pic::ring_line(picture_decoder, y); }
  void set_picture(uint16_t width, uint16_t height) {
    d().header.width = width;
    d().header.height = height;
    ASSERT_EQ(pic::start_decoding(d(), height, true), pic::Error::none);
  }
  // Opens the picture, reads its header and decodes it without showing it,
  // as the pre-load pass does.
  int decode(const HeaderFields& header, const BitWriter& stream) {
    open_picture(header, stream);
    read_header(false);
    return preload_picture();
  }
  static uint16_t nibble(int x, int row) {
    const pic::ChainMap& m = d().chains;
    const uint16_t* block =
        m.blocks[row / pic::chain_block_rows * m.column_blocks + x / pic::chain_block_columns];
    if (!block) return 0;  // no chain has been there
    const int column = x % pic::chain_block_columns;
    return block[row % pic::chain_block_rows * pic::chain_row_words + column / 4] >>
               (column % 4 * 4) &
           15;
  }
  static PixelWord read_colour() {
    using pic::detail::Form;
    switch (pic::detail::colour_form(d().header)) {
      case Form::basic:
        return pic::detail::read_colour<Form::basic>(d(), d().reader);
      case Form::palette:
        return pic::detail::read_colour<Form::palette>(d(), d().reader);
      case Form::direct8:
        return pic::detail::read_colour<Form::direct8>(d(), d().reader);
      case Form::direct:
        break;
    }
    return pic::detail::read_colour<Form::direct>(d(), d().reader);
  }
};

// The slots in use order: least recently used first, the head last.
TEST_F(DecoderTest, CacheFollowsLastUse) {
  std::vector<uint16_t> order;
  for (uint16_t i = 1; i < 128; ++i) order.push_back(i);
  order.push_back(0);
  const auto use = [&](uint16_t slot) {
    order.erase(std::find(order.begin(), order.end(), slot));
    order.push_back(slot);
  };
  std::mt19937 random(7);
  for (int op = 0; op < 20000; ++op) {
    if (random() % 3 == 0) {
      const uint16_t slot = static_cast<uint16_t>(random() % 128);
      const uint16_t expected = cache().colour[slot];
      ASSERT_EQ(pic::cache_hit(cache(), slot), expected << 1) << op;
      use(slot);
    } else {
      const uint16_t colour = static_cast<uint16_t>(random() & 0x7FFF);
      const uint16_t slot = order.front();
      ASSERT_EQ(pic::cache_insert(cache(), colour), colour << 1) << op;
      ASSERT_EQ(cache().colour[slot], colour) << op;
      use(slot);
    }
    ASSERT_EQ(cache().head, order.back()) << op;
  }
}

TEST_F(DecoderTest, CacheSlotsOnAFreshCache) {
  EXPECT_EQ(pic::cache_hit(cache(), 0), 0);  // nothing stored yet: black
  pic::reset_colour_cache(cache());
  for (uint16_t c = 1; c <= 3; ++c) pic::cache_insert(cache(), c);
  for (uint16_t slot = 1; slot <= 3; ++slot) EXPECT_EQ(cache().colour[slot], slot);
  EXPECT_EQ(pic::cache_hit(cache(), 2), 2 << 1);
  EXPECT_EQ(cache().head, 2);
  pic::cache_insert(cache(), 4);
  EXPECT_EQ(cache().colour[4], 4);
  // 126 more new colours use every other slot before slot 2 comes round.
  for (uint16_t c = 100; c < 226; ++c) pic::cache_insert(cache(), c);
  EXPECT_EQ(cache().colour[2], 2);
  pic::cache_insert(cache(), 999);
  EXPECT_EQ(cache().colour[2], 999);

  pic::reset_colour_cache(cache());
  for (uint16_t c = 1; c <= 129; ++c) pic::cache_insert(cache(), c);
  EXPECT_EQ(cache().colour[0], 128);
  EXPECT_EQ(cache().colour[1], 129);  // the 129th replaces slot 1
}

struct ColourCase {
  const char* what;
  uint16_t type;
  uint8_t bits;
  const char* stream;
  PixelWord word;
};

TEST_F(DecoderTest, EveryColourForm) {
  const ColourCase cases[] = {
      {"basic new", 0, 15, "0 11111 00001 10000", (31 << 10 | 1 << 5 | 16) << 1},
      {"basic cached", 0, 15, "1 0000011", 3 << 1},
      {"palette depth 4", 0, 4, "0101", 0x1234},
      {"palette depth 12, index mod 256", 0, 12, "0001 00000101", 0x1234},
      {"palette depth 0", 0, 0, "", 0x0BCD},
      {"direct 8-bit", 0x0100, 8, "101 010 01", (22 << 10 | 9 << 5 | 10) << 1},
      {"direct 8-bit full", 0x0100, 8, "111 111 11", 0x7FFF << 1},
      {"ID low bits 3, depth 16", 0x0003, 16, "0 1 00001 00010 00011", (2 << 10 | 1 << 5 | 3) << 1},
      {"ID low bits 3, depth 15", 0x010B, 15, "0 00001 00010 00011", (2 << 10 | 1 << 5 | 3) << 1},
      {"ID low bits 1, depth 16", 0x0009, 16, "0 00001 1 00010 00011", (1 << 10 | 2 << 5 | 3) << 1},
      {"ID low bits 1, depth 15", 0x0001, 15, "0 00001 00010 00011", (1 << 10 | 2 << 5 | 3) << 1},
      {"other, depth 16 pad bit", 0x0100, 16, "0 00001 00010 00011 1", (1 << 10 | 2 << 5 | 3) << 1},
      {"other, cached", 0x0100, 16, "1 0000101", 5 << 1},
      {"width 4", 0x0100, 12, "0 1000 0001 1111", (17 << 10 | 2 << 5 | 31) << 1},
      {"width 6", 0x0100, 18, "0 111110 000011 100001", (31 << 10 | 1 << 5 | 16) << 1},
      {"width 20", 0x0100, 60, "0 11111000000000000000 00001111111111111111 10000111111111111111",
       (31 << 10 | 1 << 5 | 16) << 1},
      {"depth 2, no components", 0x0100, 2, "0 1", 0},  // width 0, then the pad bit
  };
  for (const auto& c : cases) {
    d().header = pic::Header{};
    d().header.type = c.type;
    d().header.bits = c.bits;
    d().header.component_bits = static_cast<uint8_t>(c.bits / 3);
    d().header.flags = static_cast<uint8_t>(
        (c.bits % 3 ? FlagPadBit : 0) | (c.bits != 15 ? FlagNot15Bit : 0) |
        (c.type ? FlagTyped : 0) | (c.type == 0 && c.bits < 15 ? FlagPalette : 0));
    d().header.palette[0] = 0x0BCD;
    d().header.palette[5] = 0x1234;
    pic::reset_colour_cache(cache());
    for (uint16_t slot = 0; slot < 128; ++slot) cache().colour[slot] = slot;
    // A marker byte after the colour shows that exactly its bits were taken.
    open_stream(bits_from_text(std::string(c.stream) + " 10100101"));
    EXPECT_EQ(read_colour(), c.word) << c.what;
    EXPECT_EQ(pic::read_bits(reader(), 8), 0xA5) << c.what;
  }
}

TEST_F(DecoderTest, NewColoursGoThroughTheCacheExceptPaletteAndDirect8Bit) {
  d().header.type = 0x0100;
  d().header.bits = 8;
  d().header.flags = FlagNot15Bit | FlagPadBit | FlagTyped;
  open_stream(bits_from_text("11111111"));
  read_colour();
  EXPECT_EQ(cache().head, 0);
  d().header.bits = 16;
  d().header.component_bits = 5;
  open_stream(bits_from_text("0 00001 00010 00011 0"));
  read_colour();
  EXPECT_EQ(cache().head, 1);
  EXPECT_EQ(cache().colour[1], 1 << 10 | 2 << 5 | 3);
}

TEST_F(DecoderTest, ChainCodesAndWhereTheyLand) {
  set_picture(16, 4);
  open_stream(bits_from_text("10 11 000"));  // steps 0, +1, end
  pic::record_chain(d(), 10, 0);
  EXPECT_EQ(nibble(10, 0), 3);
  EXPECT_EQ(nibble(10, 1), 4);
  EXPECT_EQ(nibble(11, 2), 0);
  line(0)[10] = red << 1;
  pic::propagate_chains(d(), 0);
  EXPECT_EQ(line(1)[10], red << 1 | 1);
  pic::propagate_chains(d(), 1);
  EXPECT_EQ(line(2)[11], red << 1 | 1);
  EXPECT_EQ(line(2)[10], 0);
}

TEST_F(DecoderTest, EveryStepCode) {
  set_picture(16, 8);
  open_stream(bits_from_text("0010 01 10 11 0011 000"));  // -2, -1, 0, +1, +2, end
  pic::record_chain(d(), 8, 0);
  const int expected_x[] = {8, 6, 5, 5, 6};
  const int codes[] = {1, 2, 3, 4, 5};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(nibble(expected_x[row], row), codes[row]) << row;
  line(0)[8] = blue << 1;
  for (int y = 0; y < 5; ++y) pic::propagate_chains(d(), y);
  EXPECT_EQ(line(5)[8], blue << 1 | 1);
}

TEST_F(DecoderTest, RowLayoutOfWidthFive) {
  set_picture(5, 3);
  open_stream(bits_from_text("10 000"));
  pic::record_chain(d(), 4, 0);
  const uint16_t* block = d().chains.blocks[0];
  EXPECT_EQ(block[1], 3);                     // the second word of row 0
  EXPECT_EQ(block[pic::chain_row_words], 0);  // not the next row
  line(0)[4] = green << 1;
  pic::propagate_chains(d(), 0);
  EXPECT_EQ(line(1)[4], green << 1 | 1);
}

TEST_F(DecoderTest, OredCodesCarryOnlyInsideTheLine) {
  struct Case {
    int x;
    const char* first;
    const char* second;
    int code, target;  // target -1: nothing carried
  };
  const Case cases[] = {
      {4, "11", "01", 6, 7},      // +1 | -1: three to the right, still inside
      {13, "01", "11", 6, -1},    // ... and off the right edge
      {13, "10", "11", 7, -1},    // 0 | +1
      {14, "0010", "11", 5, -1},  // -2 | +1 = 5 two columns from the edge
      {2, "0010", "10", 3, 2},    // -2 | 0 = 3: straight down
  };
  for (const auto& c : cases) {
    set_picture(16, 2);
    std::fill_n(line(1), 16, PixelWord{0});
    open_stream(bits_from_text(std::string(c.first) + " 000 " + c.second + " 000"));
    pic::record_chain(d(), c.x, 0);
    pic::record_chain(d(), c.x, 0);
    EXPECT_EQ(nibble(c.x, 0), c.code) << c.x;
    for (int x = 0; x < 16; ++x) line(0)[x] = static_cast<PixelWord>((x + 1) << 1);
    pic::propagate_chains(d(), 0);
    for (int x = 0; x < 16; ++x) {
      const PixelWord expected = x == c.target ? static_cast<PixelWord>((c.x + 1) << 1 | 1) : 0;
      EXPECT_EQ(line(1)[x], expected) << "chain at " << c.x << ", cell " << x;
    }
  }
}

// A chain keeps the block of its rows and columns until it leaves them:
// these cross from one 256-column block into the next and back, and from
// one band of 32 rows into the next, and their codes land where each step is.
TEST_F(DecoderTest, ChainsAcrossBlocksOfTheChainMap) {
  set_picture(600, 70);
  open_stream(bits_from_text("11 11 11 11 11 0011 000"));  // six steps right from (253, 28)
  pic::record_chain(d(), 253, 28);
  open_stream(bits_from_text("01 01 0010 10 01 000"));  // left from (514, 60) to (508, 65)
  pic::record_chain(d(), 514, 60);
  const struct {
    int x, row, code;
  } expected[] = {{253, 28, 4}, {254, 29, 4}, {255, 30, 4}, {256, 31, 4},
                  {257, 32, 4}, {258, 33, 5}, {514, 60, 2}, {513, 61, 2},
                  {512, 62, 1}, {510, 63, 3}, {510, 64, 2}};
  int codes = 0;
  for (const auto& e : expected) EXPECT_EQ(nibble(e.x, e.row), e.code) << e.x << ", " << e.row;
  for (int row = 0; row < 70; ++row)
    for (int x = 0; x < 600; ++x) codes += nibble(x, row) != 0;
  EXPECT_EQ(codes, 11);
}

// Chains are read two groups of steps at a time where they can, and one
// step at a time near the line's ends, the blocks' sides, the bands' last
// rows and the last line: random chains from everywhere in a picture of
// three block columns (the last one short) and three bands (the last one
// short), most of them from near those places, against the codes laid out
// step by step, and against where the reading stops.
TEST_F(DecoderTest, ChainsReadInGroupsLandAsStepByStep) {
  constexpr int width = 600;
  constexpr int height = 70;
  set_picture(width, height);
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int near_x[] = {0, 10, 12, 246, 256, 266, 502, 512, 522, 588, 599};
  const int near_y[] = {0, 26, 32, 58, 64, 69};
  const char* codes[] = {"0010", "01", "10", "11", "0011"};  // steps -2 to +2
  std::vector<int> expected(width * height);
  for (int chain = 0; chain < 3000; ++chain) {
    int x =
        chain % 5 == 0 ? pick(width) : std::clamp(near_x[pick(11)] + pick(15) - 7, 0, width - 1);
    int y =
        chain % 5 == 0 ? pick(height) : std::clamp(near_y[pick(6)] + pick(9) - 4, 0, height - 1);
    const int start_x = x;
    const int start_y = y;
    std::string bits;
    std::size_t taken = 0;  // the steps after one that leaves the line are not read
    bool left = false;
    // Some go right or left all the way, across the blocks' sides; some
    // have only the 2-bit codes, six steps to the groups' 12 bits.
    const int way = chain % 4;
    for (int steps = pick(16); steps > 0; --steps) {
      const int step = way == 0   ? pick(5)
                       : way == 1 ? 3 + pick(2)
                       : way == 2 ? pick(2)
                                  : 1 + pick(3);
      bits += codes[step];
      if (left) continue;
      taken = bits.size();
      const int next = x + step - 2;
      left = next < 0 || next >= width;
      if (left) continue;
      if (y < height - 1) expected[y * width + x] |= step + 1;
      y += y < height - 1;
      x = next;
    }
    bits += "000";
    if (!left) taken = bits.size();
    for (int i = 0; i < 160; ++i) bits += pick(2) ? '1' : '0';
    open_stream(bits_from_text(bits));
    pic::record_chain(d(), start_x, start_y);
    std::string next;
    for (int i = 0; i < 16; ++i) next += pic::read_bits(reader(), 1) ? '1' : '0';
    ASSERT_EQ(next, bits.substr(taken, 16)) << start_x << ", " << start_y << ": " << bits;
  }
  int wrong = 0;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) wrong += nibble(x, row) != expected[row * width + x];
  EXPECT_EQ(wrong, 0);
}

TEST_F(DecoderTest, StepsOffTheSidesEndTheChain) {
  const struct {
    int x;
    const char* steps;
  } cases[] = {
      {0, "01"}, {1, "0010"}, {15, "11"}, {14, "0011"}, {5, "10 10 0011 0011 0011 0011 0011 11"}};
  for (const auto& c : cases) {
    set_picture(16, 8);
    // The bits after the step that leaves are read as whatever comes next.
    open_stream(bits_from_text(std::string(c.steps) + " 10100101"));
    pic::record_chain(d(), c.x, 0);
    EXPECT_EQ(pic::read_bits(reader(), 8), 0xA5) << c.x << " " << c.steps;
    EXPECT_EQ(nibble(c.x, 0), c.x == 5 ? 3 : 0) << c.x;
  }
}

TEST_F(DecoderTest, AChainAtTheBottomReadsItsStepsAndStoresNothing) {
  set_picture(8, 4);
  open_stream(bits_from_text("10 10 10 10 000 10100101"));
  pic::record_chain(d(), 3, 2);
  EXPECT_EQ(nibble(3, 2), 3);  // line 2 to the last line 3
  EXPECT_EQ(nibble(3, 3), 0);  // nothing below the last line
  EXPECT_EQ(pic::read_bits(reader(), 8), 0xA5);
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(nibble(x, row), row == 2 && x == 3 ? 3 : 0) << row;
}

TEST_F(DecoderTest, RunsFillLinesAndCrossLineEnds) {
  BitWriter s;
  pic_encoder::put_length(s, 5);  // four cells of the starting black first
  pic_encoder::put_new_colour(s, red);
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 5);  // (5, 0) .. (7, 0), then (0, 1); colour at (1, 1)
  pic_encoder::put_new_colour(s, green);
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 7);  // to the end of line 1
  EXPECT_EQ(decode(plain(8, 2), s), 0);
  const PixelWord r = red << 1, g = green << 1;
  const std::vector<PixelWord> line0(line(0), line(0) + 8);
  const std::vector<PixelWord> line1(line(1), line(1) + 8);
  EXPECT_EQ(line0, (std::vector<PixelWord>{0, 0, 0, 0, r, r, r, r}));
  EXPECT_EQ(line1, (std::vector<PixelWord>{r, g, g, g, g, g, g, g}));
}

TEST_F(DecoderTest, ChainedCellsInRunsAndUnderNewColours) {
  // A run that meets a chained cell takes over its colour, without the marker.
  BitWriter s;
  pic_encoder::put_length(s, 1);
  pic_encoder::put_new_colour(s, red);
  const int down[] = {0};
  pic_encoder::put_chain(s, down);  // (0, 0) -> (0, 1)
  pic_encoder::put_length(s, 1);
  pic_encoder::put_new_colour(s, blue);
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 11);  // blue on, then red from (0, 1) to the end
  EXPECT_EQ(decode(plain(4, 3), s), 0);
  const PixelWord r = red << 1, b = blue << 1;
  EXPECT_EQ(std::vector<PixelWord>(line(0), line(0) + 4), (std::vector<PixelWord>{r, b, b, b}));
  for (int y = 1; y < 3; ++y)
    EXPECT_EQ(std::vector<PixelWord>(line(y), line(y) + 4), (std::vector<PixelWord>{r, r, r, r}))
        << y;
  EXPECT_EQ(lookup[red], 9);  // the chained cell counted once, under its colour
  EXPECT_EQ(lookup[blue], 3);

  // A new colour replaces a chained cell.
  BitWriter t;
  pic_encoder::put_length(t, 1);
  pic_encoder::put_new_colour(t, red);
  pic_encoder::put_chain(t, down);
  pic_encoder::put_length(t, 4);  // red on to (3, 0); blue at (0, 1)
  pic_encoder::put_new_colour(t, blue);
  pic_encoder::put_no_chain(t);
  pic_encoder::put_length(t, 4);
  std::fill(lookup.begin(), lookup.end(), 0);
  EXPECT_EQ(decode(plain(4, 2), t), 0);
  EXPECT_EQ(std::vector<PixelWord>(line(1), line(1) + 4), (std::vector<PixelWord>{b, b, b, b}));
  EXPECT_EQ(lookup[red], 4);
}

TEST_F(DecoderTest, ACutHeightEndsAfterLine511WithoutReadingOn) {
  BitWriter s;
  pic_encoder::put_length(s, 1);
  pic_encoder::put_new_colour(s, red);
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 512);  // covers lines 1 to 511 exactly; the file ends here
  EXPECT_EQ(decode(plain(1, 600), s), 0);
  EXPECT_EQ(picture_info.height, 512);
  EXPECT_EQ(lookup[red], 512);
  EXPECT_EQ(d().y, 512);
}

TEST_F(DecoderTest, EmptyPicturesReadNothing) {
  for (const auto& [width, height] : {std::pair{0, 8}, std::pair{8, 0}, std::pair{0, 0}}) {
    // The file ends with the header: any bit wanted would stop the run.
    EXPECT_EQ(decode(plain(static_cast<uint16_t>(width), static_cast<uint16_t>(height)), {}), 0);
    EXPECT_EQ(d().lines, height);
  }
}

TEST_F(DecoderTest, ALengthThatWrapsToZeroRunsToThePicturesEnd) {
  BitWriter s;
  pic_encoder::put_length(s, 1);
  pic_encoder::put_new_colour(s, red);
  pic_encoder::put_no_chain(s);
  pic_test::put_text_bits(s, std::string(31, '1') + "0" + std::string(31, '0') + "1");
  EXPECT_EQ(decode(plain(64, 64), s), 0);
  EXPECT_EQ(lookup[red], 64 * 64);
}

TEST_F(DecoderTest, DeepComponentsDecode) {
  BitWriter s;
  pic_encoder::put_length(s, 1);
  s.put_bit(0);  // new colour: green, red, blue of 85 bits, top 5 bits 31, 0, 31
  for (const int top : {31, 0, 31}) {
    s.put_bits(static_cast<uint32_t>(top), 5);
    for (int i = 0; i < 80; ++i) s.put_bit(1);
  }
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 1);
  pic_encoder::put_cache_hit(s, 1);
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 1);
  HeaderFields h = plain(2, 1);
  h.mode = 1;
  h.depth = 255;
  EXPECT_EQ(decode(h, s), 0);
  EXPECT_EQ(line(0)[0], (green | blue) << 1);
  EXPECT_EQ(line(0)[1], (green | blue) << 1);
}

// Two new colours and a last length of k = 5: 48 stream bits, whole bytes.
BitWriter byte_exact_stream() {
  BitWriter s;
  for (const uint16_t colour : {red, blue}) {
    pic_encoder::put_length(s, 1);
    pic_encoder::put_new_colour(s, colour);
    pic_encoder::put_no_chain(s);
  }
  pic_encoder::put_length(s, 31);
  return s;
}

// Filling a line from its marks, eight cells at a time where the machine can
// and one at a time (as every other target does), on random lines of every
// density of marks, black marked cells among them, widths 1 to 40 and 768.
TEST(FillLine, VectorsAndOneAtATimeAgree) {
  std::mt19937 random(7);
  for (const int width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 47, 48, 768})
    for (const unsigned density : {0u, 1u, 8u, 32u, 64u}) {
      std::vector<PixelWord> line(static_cast<std::size_t>(width));
      for (PixelWord& cell : line)
        cell = random() % 64 < density ? static_cast<PixelWord>((random() % 32768) << 1 | 1) : 0;
      if (width > 3) line[3] = 1;  // black, marked
      std::vector<PixelWord> fast = line, plain = line;
      const auto carry = static_cast<PixelWord>((random() % 32768) << 1);
      pic::fill_line(fast.data(), width, carry);
      pic::fill_line_plain(plain.data(), width, carry);
      ASSERT_EQ(fast, plain) << "width " << width << ", density " << density;
      // The plain loop by its rule: the last marked cell's colour, or the carry.
      PixelWord expected = carry;
      for (int x = 0; x < width; ++x) {
        if (line[x] & 1) expected = static_cast<PixelWord>(line[x] & ~1);
        ASSERT_EQ(plain[x], expected) << x;
      }
    }
}

// Carrying a line's chained cells down, sixteen cells at a time where the
// machine can and one code at a time (every other target), on random chain
// maps of every density: codes 0 to 7 (ORs of step codes), whole block
// columns without a block, widths around the vector's and the blocks' sizes,
// the ring's first and last line, and junk in the ring around the line.
TEST_F(DecoderTest, CarryingChainsSixteenAtATimeAndOneAtATimeAgree) {
  std::mt19937 random(11);
  for (const int width : {1, 2, 3, 5, 15, 16, 17, 18, 19, 31, 33, 255, 256, 257, 258, 300, 768})
    for (const unsigned density : {0u, 1u, 8u, 32u, 64u})
      for (const int y : {0, 7, 31, 38}) {
        set_picture(static_cast<uint16_t>(width), 40);
        pic::ChainMap& m = d().chains;
        for (int band = 0; band < m.bands; ++band)
          for (int c = 0; c < m.column_blocks; ++c)
            pic::chain_block(d(), band * pic::chain_block_rows, c * pic::chain_block_columns);
        for (int i = 0; i < m.bands * m.column_blocks; ++i)
          for (int w = 0; w < pic::chain_block_words; ++w)
            for (int n = 0; n < 4; ++n)
              if (random() % 64 < density)
                m.blocks[i][w] =
                    static_cast<uint16_t>(m.blocks[i][w] | (1 + random() % 7) << 4 * n);
        // Codes only inside the line, as a chain leaves them.
        for (int x = width; x < m.column_blocks * pic::chain_block_columns; ++x)
          for (int row = 0; row < 40; ++row)
            m.blocks[row / pic::chain_block_rows * m.column_blocks + x / pic::chain_block_columns]
                    [row % pic::chain_block_rows * pic::chain_row_words +
                     x % pic::chain_block_columns / 4] &=
                static_cast<uint16_t>(~(15 << (x % 4 * 4)));
        if (m.column_blocks > 1 && density == 8)
          m.blocks[y / pic::chain_block_rows * m.column_blocks + 1] = nullptr;
        for (int r = 0; r < 8; ++r)
          for (int x = 0; x < width; ++x) line(r)[x] = static_cast<PixelWord>(random());
        for (int x = 0; x < width; ++x)
          line(y)[x] = static_cast<PixelWord>((random() % 32768) << 1);
        std::vector<PixelWord> fast(static_cast<std::size_t>(width)), plain = fast;
        pic::carry_codes(d(), y, fast.data());
        pic::carry_codes_plain(d(), y, plain.data());
        ASSERT_EQ(fast, plain) << "width " << width << ", density " << density << ", line " << y;
      }
}

TEST_F(DecoderTest, AFileOfWholeChunksDecodesToItsLastBit) {
  BitWriter out;
  HeaderFields h = plain(4, 2);
  h.comment = std::string(8192 - 19, 'c');  // header 13 bytes + comment, stream 6 bytes
  pic_encoder::write_header(out, h);
  const BitWriter stream = byte_exact_stream();
  ASSERT_EQ(stream.bit_count(), 48u);
  auto bytes = out.bytes();
  const auto tail = stream.bytes();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  ASSERT_EQ(bytes.size(), 8192u);
  open(bytes);
  read_header(false);
  EXPECT_EQ(preload_picture(), 0);
  EXPECT_EQ(lookup[blue], 7);

  bytes.pop_back();
  open(bytes);
  read_header(false);
  EXPECT_EQ(expect_end([] { preload_picture(); }).message, "file read error");
  EXPECT_EQ(lookup[blue], 7);  // cells are counted as their line completes: none here
}

}  // namespace

#if TAVLO_PIC_V3_LOOP
// The features glibc reports, against the processor's own answer.
TEST(DecoderCpu, TheSecondBuildIsChosenExactlyWhereTheProcessorRunsIt) {
  __builtin_cpu_init();
  EXPECT_EQ(pic::has_x86_64_v3(), __builtin_cpu_supports("x86-64-v3") != 0);
}
#endif
