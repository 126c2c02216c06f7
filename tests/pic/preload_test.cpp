// The pre-load pass: saturating pixel counts, colour marks and PaletteSize,
// accumulated over the files of a set, and the keyboard after each line.
#include "control/preload.h"

#include <gtest/gtest.h>

#include "colour/palette.h"
#include "control/picture.h"
#include "pic/pic_fixture.h"

namespace {

using namespace tavlo;
using pic_encoder::BitWriter;
using pic_encoder::HeaderFields;

constexpr uint16_t red = 31 << 5;
constexpr uint16_t blue = 31;
constexpr uint16_t grey = 16 << 10 | 16 << 5 | 16;

struct Run {
  uint32_t length;
  uint16_t colour;
};

BitWriter stream_of(std::initializer_list<Run> runs) {
  BitWriter s;
  for (const Run& run : runs) {
    pic_encoder::put_length(s, run.length);
    pic_encoder::put_new_colour(s, run.colour);
    pic_encoder::put_no_chain(s);
  }
  return s;
}

class PreloadTest : public pic_test::PicTest {
 protected:
  // One file of the set, as the set loop reads it in the pre-load pass.
  int preload(uint16_t width, uint16_t height, const BitWriter& stream) {
    HeaderFields h;
    h.width = width;
    h.height = height;
    open_picture(h, stream);
    read_header(false);
    return preload_picture();
  }
};

TEST_F(PreloadTest, OneColourAt640x480SaturatesItsCount) {
  BitWriter s = stream_of({{1, grey}});
  pic_encoder::put_length(s, 640 * 480);  // run cells to the end
  EXPECT_EQ(preload(640, 480, s), 0);
  EXPECT_EQ(lookup[grey], 65280);
  EXPECT_EQ(marks[grey], 0xFFFF);
  EXPECT_EQ(PaletteSize, 1);
}

TEST_F(PreloadTest, CountsNearTheTop) {
  // 65535 pixels reach the top; the next one gives 65280, not 0.
  const std::pair<uint32_t, uint16_t> cases[] = {
      {65535, 65535}, {65536, 65280}, {65536 + 255, 65535}, {65536 + 256, 65280}};
  for (const auto& [pixels, count] : cases) {
    std::fill(lookup.begin(), lookup.end(), 0);
    // The first `pixels` cells red, blue to the end of 768 x 86.
    BitWriter s = stream_of({{1, red}, {pixels, blue}});
    pic_encoder::put_length(s, 768 * 86 - pixels);
    EXPECT_EQ(preload(768, 86, s), 0);
    EXPECT_EQ(lookup[red], count) << pixels;
  }
}

TEST_F(PreloadTest, LeadingBlackIsCountedButNotMarked) {
  BitWriter s = stream_of({{5, red}});
  pic_encoder::put_length(s, 4);
  EXPECT_EQ(preload(8, 1, s), 0);
  EXPECT_EQ(lookup[0], 4);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(lookup[red], 4);
  EXPECT_EQ(PaletteSize, 1);
}

TEST_F(PreloadTest, CachedAndRepeatedColoursAreMarkedOnce) {
  BitWriter s = stream_of({{1, red}, {1, blue}});
  pic_encoder::put_length(s, 1);
  pic_encoder::put_cache_hit(s, 1);  // red again, from the cache
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 1);
  pic_encoder::put_cache_hit(s, 0);  // a slot never filled: black, which is now marked
  pic_encoder::put_no_chain(s);
  pic_encoder::put_length(s, 1);
  EXPECT_EQ(preload(4, 1, s), 0);
  EXPECT_EQ(lookup[red], 2);
  EXPECT_EQ(lookup[0], 1);
  EXPECT_EQ(marks[0], 0xFFFF);
  EXPECT_EQ(PaletteSize, 3);
}

TEST_F(PreloadTest, TwoFilesOfASetAccumulate) {
  BitWriter first = stream_of({{1, red}, {1, blue}});
  pic_encoder::put_length(first, 3);
  BitWriter second = stream_of({{1, grey}, {1, red}});
  pic_encoder::put_length(second, 3);
  EXPECT_EQ(preload(4, 1, first), 0);
  EXPECT_EQ(preload(4, 1, second), 0);
  EXPECT_EQ(lookup[red], 1 + 3);
  EXPECT_EQ(lookup[blue], 3);
  EXPECT_EQ(lookup[grey], 1);
  EXPECT_EQ(PaletteSize, 3);  // red marked once over both files
}

TEST_F(PreloadTest, AKeyStopsAfterTheCurrentLine) {
  key_at_poll = 2;  // found at the poll after line 1
  BitWriter s = stream_of({{1, red}});
  pic_encoder::put_length(s, 4 * 4);
  EXPECT_EQ(preload(4, 4, s), 1);
  EXPECT_EQ(lookup[red], 8);  // lines 0 and 1, no more
  EXPECT_EQ(polls, 2);
}

TEST_F(PreloadTest, EscapeBreaks) {
  key_at_poll = 1;
  key = 27;
  BitWriter s = stream_of({{1, red}});
  pic_encoder::put_length(s, 16);
  const auto end = expect_end([&] { preload(4, 4, s); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "break");
}

}  // namespace
