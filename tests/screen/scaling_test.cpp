/*
 * Checks how picture lines become screen lines, either by stepping (repeating or dropping whole
 * pixels) or by blending weighted neighbours. A test sets the picture width and both ratios, calls
 * start_picture_scaling, puts each picture line in the decoder's ring and calls next_screen_line
 * until it answers false. Each true answer leaves a line in blend_line, which scale_line then
 * stretches and packs into output_line. All of this is global state shared by the calls, so the
 * ratios must be in place before the start call and a result must be read before the next line
 * replaces it.
 */
#include "screen/scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "colour/convert.h"
#include "control/options.h"
#include "control/picture.h"

namespace {

using tavlo::PixelWord;

// A PixelWord from 5-bit components: green bits 11-15, red 6-10, blue 1-5.
PixelWord pixel(unsigned red, unsigned green, unsigned blue) {
  // Components must be 0 to 31, since nothing masks them and a larger one would spill into its
  // neighbour. Bit 0 stays clear.
  return static_cast<PixelWord>(green << 11 | red << 6 | blue << 1);
}
PixelWord grey(unsigned level) { return pixel(level, level, level); }

// Component c (red, green, blue) of picture pixel x, blended down.
unsigned blended(int x, int c) {
  // The order is red, green, blue, unlike the bit order of a PixelWord. These arrays are what
  // blending fills; the stepping tests look at blend_line.pixels instead.
  const uint8_t* components[3] = {tavlo::blend_line.red, tavlo::blend_line.green,
                                  tavlo::blend_line.blue};
  return components[c][x];
}

// The 15-bit colour scale_line packs with the default field positions.
uint16_t packed_grey(unsigned level) {
  // The default positions are red 5, green 10 and blue 0.
  return static_cast<uint16_t>(level << 10 | level << 5 | level);
}

class Scaling : public ::testing::Test {
 protected:
  void SetUp() override {
    tavlo::reset_settings();
    ASSERT_TRUE(tavlo::reserve_picture_decoder());
    tavlo::picture_info = tavlo::PictureInfo{};
    // scale_line counts its end column from the margin, so a margin of 0 makes the returned end
    // equal to the number of pixels.
    tavlo::picture_info.left_margin = 0;
  }
  void TearDown() override {
    tavlo::release_picture_decoder();
    // The test of blending down changes this global, and later tests should run with the
    // processor's own width again.
    tavlo::blend_lanes = tavlo::processor_blend_lanes();
  }

  void picture(int width, tavlo::ScaleRatio x, tavlo::ScaleRatio y, bool blending) {
    tavlo::picture_info.width = static_cast<uint16_t>(width);
    tavlo::x_scale = x;
    tavlo::y_scale = y;
    // Comes last because the ratios and the width have to be known when scaling starts.
    tavlo::start_picture_scaling(blending);
  }

  // Feeds picture lines 0 .. height - 1 (line y filled by make(y, x)); returns,
  // for every screen line, the picture line that completed it.
  template <typename Make>
  std::vector<int> feed(int height, Make make,
                        std::vector<std::vector<uint16_t>>* screen = nullptr) {
    std::vector<int> completed_by;
    for (int y = 0; y < height; ++y) {
      PixelWord* ring = tavlo::pic::ring_line(tavlo::picture_decoder, y);
      for (int x = 0; x < tavlo::picture_info.width; ++x) ring[x] = make(y, x);
      // One picture line may complete several screen lines when enlarging, or none when reducing,
      // so this has to loop until the answer is false.
      while (tavlo::next_screen_line(y)) {
        completed_by.push_back(y);
        // The words are copied out at once, because the next screen line reuses output_line.
        if (screen) {
          const int end = tavlo::scale_line();
          screen->emplace_back(tavlo::output_line.words, tavlo::output_line.words + end);
        }
      }
    }
    return completed_by;
  }
};

struct Stepping {
  int n, d;
  std::vector<int> shown;  // the items shown, out of eight
};

// Both axes are tested with this one table, so they must step alike. The choice is not a plain
// rounding down: 1:2 shows the second item of each pair, and 2:3 leaves out items 1, 4 and 7.
const Stepping stepping_cases[] = {
    {1, 2, {1, 3, 5, 7}},
    {2, 3, {0, 2, 3, 5, 6}},
    {3, 2, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}},
    {2, 1, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
    {1, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
};

TEST_F(Scaling, SteppingPicksWholePixelsAlongTheLine) {
  for (const Stepping& c : stepping_cases) {
    SCOPED_TRACE(testing::Message() << c.n << ":" << c.d);
    picture(8, {static_cast<int16_t>(c.n), static_cast<int16_t>(c.d)}, {1, 1}, false);
    // Written straight into blend_line, so the vertical step plays no part. Levels start at 1 to
    // tell item 0 from an empty pixel.
    for (int x = 0; x < 8; ++x) tavlo::blend_line.pixels[x] = grey(static_cast<unsigned>(x + 1));
    const int end = tavlo::scale_line();
    ASSERT_EQ(end, static_cast<int>(c.shown.size()));
    for (int k = 0; k < end; ++k)
      EXPECT_EQ(tavlo::output_line.words[k], packed_grey(static_cast<unsigned>(c.shown[k] + 1)));
  }
}

TEST_F(Scaling, SteppingPicksWholeLinesDownThePicture) {
  for (const Stepping& c : stepping_cases) {
    SCOPED_TRACE(testing::Message() << c.n << ":" << c.d);
    picture(4, {1, 1}, {static_cast<int16_t>(c.n), static_cast<int16_t>(c.d)}, false);
    std::vector<int> shown;
    // Reads blue of the last of four pixels without calling scale_line, so only the choice of
    // lines is tested.
    for (int y = 0; y < 8; ++y) {
      std::fill_n(tavlo::pic::ring_line(tavlo::picture_decoder, y), 4,
                  grey(static_cast<unsigned>(y + 1)));
      while (tavlo::next_screen_line(y)) shown.push_back(tavlo::blend_line.pixels[3] >> 1 & 31);
    }
    std::vector<int> expected;
    for (int item : c.shown) expected.push_back(item + 1);
    EXPECT_EQ(shown, expected);
  }
}

TEST_F(Scaling, SteppingStaysEvenOverALongLine) {
  // The accumulators come back to 0 whenever they meet, so near-1 ratios do
  // not drift (or overflow 16 bits) along a 768-pixel line.
  struct Long {
    int n, d, count;
  };
  // 768 x 61 / 60 is 780.8 and gives 780, while 768 x 62 / 63 is 755.8 and gives 756: stepping may
  // end on either side of the exact size.
  for (const Long& c : {Long{61, 60, 780}, Long{62, 63, 756}}) {
    SCOPED_TRACE(testing::Message() << c.n << ":" << c.d);
    picture(768, {static_cast<int16_t>(c.n), static_cast<int16_t>(c.d)}, {1, 1}, false);
    for (int x = 0; x < 768; ++x)
      tavlo::blend_line.pixels[x] = pixel(static_cast<unsigned>(x >> 5), 0, x & 31);
    // The line stops at the screen's width, so the screen has to be wider than 780.
    tavlo::settings.screen_width = 1024;
    ASSERT_EQ(tavlo::scale_line(), c.count);
    EXPECT_EQ(tavlo::output_line.words[c.count - 1], 23 << 5 | 31);  // the last pixel, 767
  }
}

TEST_F(Scaling, StepsChannelsApartAndDropsTheChainMarker) {
  picture(1, {1, 1}, {1, 1}, false);
  // Three different levels show up any swapped channels, and the set bit 0 must not reach the
  // packed colour.
  tavlo::blend_line.pixels[0] = pixel(31, 2, 9) | 1;
  ASSERT_EQ(tavlo::scale_line(), 1);
  EXPECT_EQ(tavlo::output_line.words[0], 2 << 10 | 31 << 5 | 9);
}

TEST_F(Scaling, HalvingBlendsEachTwoByTwoBlock) {
  // Columns 31, 0 over 31, 31: (31 + 31) / 2 = 31 and (0 + 31) / 2 = 15 down,
  // then (31 + 15) / 2 = 23 along.
  picture(2, {1, 2}, {1, 2}, true);
  std::vector<std::vector<uint16_t>> screen;
  const std::vector<int> by = feed(
      2, [](int y, int x) { return grey(y == 0 && x == 1 ? 0 : 31); }, &screen);
  ASSERT_EQ(by, std::vector<int>{1});
  EXPECT_EQ(screen[0], std::vector<uint16_t>{packed_grey(23)});
}

TEST_F(Scaling, ThreeToTwoDownBlendsEveryOtherPairOfLines) {
  picture(1, {1, 1}, {3, 2}, true);
  std::vector<int> levels;
  for (int y = 0; y < 6; ++y) {
    tavlo::pic::ring_line(tavlo::picture_decoder, y)[0] = grey(static_cast<unsigned>(4 * y));
    while (tavlo::next_screen_line(y)) levels.push_back(blended(0, 0));
  }
  // Lines 0, mean of 0 and 1, 1, 2, mean of 2 and 3, 3, 4, mean of 4 and 5, 5.
  EXPECT_EQ(levels, (std::vector<int>{0, 2, 4, 8, 10, 12, 16, 18, 20}));
}

TEST_F(Scaling, WholeRatioBlendedDownCopiesEachLine) {
  // X 3:2 blends both axes; Y 1:1 then copies each line through a weight of 1.
  picture(2, {3, 2}, {1, 1}, true);
  std::vector<std::vector<uint16_t>> screen;
  const std::vector<int> by = feed(
      3, [](int y, int) { return pixel(static_cast<unsigned>(y + 1), 7, 30); }, &screen);
  ASSERT_EQ(by, (std::vector<int>{0, 1, 2}));
  // Two equal pixels at 3:2 make three, and blending equal neighbours must not change their
  // colour.
  for (int y = 0; y < 3; ++y) {
    const uint16_t expected = static_cast<uint16_t>(7 << 10 | (y + 1) << 5 | 30);
    EXPECT_EQ(screen[y], std::vector<uint16_t>(3, expected));
  }
}

TEST_F(Scaling, OutputSizesFollowTheRatio) {
  struct Size {
    int n, d, blended, stepped;
  };
  // Blended: exactly size x n div d; stepped may give one more.
  const Size cases[] = {{2, 3, 6, 7}, {3, 2, 15, 15}, {1, 2, 5, 5}, {5, 3, 16, 16}};
  // At 2:3, ten pixels make 6.67: blending drops the unfinished seventh, stepping shows it. Both
  // axes use the same ratio, so one number checks the line count and the line length.
  for (const Size& c : cases) {
    for (bool blending : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.n << ":" << c.d << (blending ? " blended" : ""));
      const tavlo::ScaleRatio r{static_cast<int16_t>(c.n), static_cast<int16_t>(c.d)};
      picture(10, r, r, blending);
      std::vector<std::vector<uint16_t>> screen;
      const std::vector<int> by = feed(
          10, [](int, int) { return grey(5); }, &screen);
      const size_t expected = static_cast<size_t>(blending ? c.blended : c.stepped);
      EXPECT_EQ(by.size(), expected);
      for (const auto& line : screen) EXPECT_EQ(line.size(), expected);
    }
  }
}

TEST_F(Scaling, LineStopsAt1024PixelsAndAtTheScreenEdge) {
  // Wider than 1024, so the cut below comes from the pixel limit and not from the screen edge.
  tavlo::settings.screen_width = 2000;
  for (bool blending : {false, true}) {
    SCOPED_TRACE(blending ? "blended" : "stepped");
    picture(768, {6, 1}, {3, 2}, blending);
    std::fill_n(tavlo::blend_line.pixels, 768, grey(9));
    for (uint8_t* component :
         {tavlo::blend_line.red, tavlo::blend_line.green, tavlo::blend_line.blue})
      std::fill_n(component, 768, uint8_t{9});
    // A marker that shows whether anything was written beyond the last allowed pixel.
    std::fill_n(tavlo::output_line.words, 2048, uint16_t{0xDEAD});
    EXPECT_EQ(tavlo::scale_line(), 1024);
    EXPECT_EQ(tavlo::output_line.words[1023], packed_grey(9));
    EXPECT_EQ(tavlo::output_line.words[1024], 0xDEAD);
  }
  // The end column counts from the margin and stops at the screen's width.
  tavlo::settings.screen_width = 640;
  tavlo::picture_info.left_margin = 600;
  EXPECT_EQ(tavlo::scale_line(), 640);
  tavlo::picture_info.left_margin = -100;
  EXPECT_EQ(tavlo::scale_line(), 640);
  // The margin is still -100, as picture() does not touch it. Ten pixels from there end at -90, so
  // a line wholly left of the screen gives a negative end.
  picture(10, {1, 1}, {1, 1}, false);
  EXPECT_EQ(tavlo::scale_line(), -90);
}

TEST_F(Scaling, ThreeToTwentyBlendsEightLinesForTheSecondScreenLine) {
  // Line j alone at level 20 shows its weight (out of 20) in the second screen line.
  const int weights[] = {0, 1, 3, 3, 3, 3, 3, 3, 1};  // lines 5 to 13
  for (int j = 5; j <= 13; ++j) {
    SCOPED_TRACE(j);
    picture(1, {1, 1}, {3, 20}, true);
    std::vector<int> levels;
    std::vector<int> by;
    for (int y = 0; y < 14; ++y) {
      tavlo::pic::ring_line(tavlo::picture_decoder, y)[0] = grey(y == j ? 20 : 0);
      while (tavlo::next_screen_line(y)) {
        by.push_back(y);
        levels.push_back(blended(0, 1));
      }
    }
    ASSERT_EQ(by, (std::vector<int>{6, 13}));
    EXPECT_EQ(levels[1], weights[j - 5]);
  }
}

TEST_F(Scaling, BlendedLineWaitsForItsLastSourceLine) {
  // The first 2:3 screen line needs lines 0 and 1; asked after line 0 the
  // answer is false and the vertical state stays as it was.
  picture(1, {1, 1}, {2, 3}, true);
  tavlo::pic::ring_line(tavlo::picture_decoder, 0)[0] = grey(3);
  tavlo::pic::ring_line(tavlo::picture_decoder, 1)[0] = grey(9);
  EXPECT_FALSE(tavlo::next_screen_line(0));
  EXPECT_EQ(tavlo::vertical_scaling.next_source_line, 0);
  EXPECT_EQ(tavlo::vertical_scaling.a, 2);
  EXPECT_EQ(tavlo::vertical_scaling.b, 3);
  ASSERT_TRUE(tavlo::next_screen_line(1));
  EXPECT_EQ(blended(0, 2), (3 * 2 + 9 * 1) / 3);
}

// Blending down against the stepping of units line by line, in each width of
// lanes this processor has: for every ratio the options allow, the components
// of every screen line as sums of whole products, each divided when the
// screen line is full.
TEST_F(Scaling, BlendingDownGivesTheSteppedComponents) {
  tavlo::settings.screen_width = 1024;
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(7);
  auto expect_as_stepped = [&](int n, int d, int width) {
    SCOPED_TRACE(testing::Message() << n << ":" << d << " width " << width);
    picture(width, {1, 1}, {static_cast<int16_t>(n), static_cast<int16_t>(d)}, true);
    constexpr int height = 24;
    std::vector<std::vector<PixelWord>> lines(height, std::vector<PixelWord>(width));
    // All 16 bits are random, bit 0 included, which must not affect any component.
    for (auto& line : lines)
      for (PixelWord& w : line) w = static_cast<PixelWord>(random());
    std::vector<std::vector<uint16_t>> expected;  // per screen line, 3 per pixel
    // Sixteen bits are enough: the weights of a screen line add up to d, so a sum is at most 31 x
    // 63 = 1953.
    std::vector<uint16_t> sums(3 * width, 0);
    auto add = [&](int y, int weight) {
      for (int x = 0; x < width; ++x) {
        const PixelWord w = lines[y][x];
        const unsigned components[3] = {w >> 6 & 31u, w >> 11 & 31u, w >> 1 & 31u};
        for (int c = 0; c < 3; ++c)
          sums[3 * x + c] += static_cast<uint16_t>(components[c] * weight);
      }
    };
    // r is what is left of the current picture line and m what the screen line still lacks. When
    // they are equal the screen line is finished and r becomes 0; the next pass adds that line
    // with weight 0 and moves on.
    int r = n, m = d;
    for (int y = 0; y < height;) {
      if (r < m) {
        add(y, r);
        m -= r;
        ++y;
        r = n;
      } else {
        add(y, m);
        for (uint16_t& sum : sums) sum = static_cast<uint16_t>(sum / d);
        expected.push_back(sums);
        std::fill(sums.begin(), sums.end(), uint16_t{0});
        r -= m;
        m = d;
      }
    }
    size_t made = 0;
    for (int y = 0; y < height; ++y) {
      std::copy(lines[y].begin(), lines[y].end(), tavlo::pic::ring_line(tavlo::picture_decoder, y));
      while (tavlo::next_screen_line(y)) {
        // Guards the index into expected. ASSERT leaves only the lambda, so the remaining ratios
        // are still tried.
        ASSERT_LT(made, expected.size());
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(blended(x, c), expected[made][3 * x + c])
                << "screen line " << made << " pixel " << x << " component " << c;
        ++made;
      }
    }
    EXPECT_EQ(made, expected.size());
  };
  // Goes up from 0 and stops at the processor's own width, because a wider one would need
  // instructions it lacks.
  for (int lanes = 0; lanes <= static_cast<int>(tavlo::processor_blend_lanes()); ++lanes) {
    SCOPED_TRACE(testing::Message() << "lanes " << lanes);
    tavlo::blend_lanes = static_cast<tavlo::BlendLanes>(lanes);
    // The divisions are whole-number ones, so 13:2 passes (6) and 7:1 does not. A width of 37 is
    // no multiple of 8, which leaves pixels over after the full lanes.
    for (int n = 1; n <= 63; ++n)
      for (int d = 1; d <= 63; ++d)
        if (n / d <= 6 && d / n <= 6) expect_as_stepped(n, d, 37);
    for (const auto& [n, d] : {std::pair{15, 16}, {5, 4}, {1, 6}, {63, 11}})
      expect_as_stepped(n, d, 768);
  }
}

TEST(LaneDivisor, DividesEverySumBelow2048ByEveryRatioTerm) {
  // Blending divides sums of at most 31 x 63 = 1953, so testing every value up to 2047 covers them
  // all.
  for (unsigned d = 1; d <= 63; ++d) {
    const tavlo::LaneDivisor divisor(d);
    for (unsigned x = 0; x < 2048; x += 8) {
      uint16_t lanes[8];
      for (unsigned i = 0; i < 8; ++i) lanes[i] = static_cast<uint16_t>(x + i);
      // The unaligned load and store are needed because a uint16_t array has no guaranteed 16-byte
      // alignment.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes),
                       divisor.divide(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes))));
      for (unsigned i = 0; i < 8; ++i) ASSERT_EQ(lanes[i], (x + i) / d) << x + i << " / " << d;
    }
  }
}

}  // namespace
