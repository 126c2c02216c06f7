/*
 * Checks how a line of 15-bit colour words becomes palette index bytes, and how separate channels
 * are packed into a direct-colour pixel. The tests put words into output_line.words, call
 * convert_line and read output_line.bytes, with settings.colour_mode choosing plain lookup (0),
 * dithering (1), error carry (2) or no conversion (3 and 4). Palette, PaletteSize, ColourLookup
 * and ColourMarks are shared globals, so what a mode reads has to be ready before the line is
 * converted.
 */
#include "colour/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "colour_fixture.h"
#include "control/options.h"
#include "screen/emit.h"

namespace colour_test {
namespace {

using tavlo::ColourLookup;
using tavlo::ColourMarks;
using tavlo::convert_line;
using tavlo::make_colour;
using tavlo::output_line;
using tavlo::Palette;
using tavlo::PaletteSize;
using tavlo::settings;

// The field values are left-shift counts, and want is the OR of the three shifted channels cut to
// 16 bits. For shifts 5, 10, 0 and channels 10, 20, 5 that is 0x0140 + 0x5000 + 0x0005 = 0x5145.
struct PackCase {
  uint8_t field_r, field_g, field_b;
  unsigned red, green, blue;
  uint16_t want;
};

class PackDirectPixel : public ColourTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackDirectPixel, ShiftsUnmaskedFieldsIn16Bits) {
  const PackCase& t = GetParam();
  settings.field_r = t.field_r;
  settings.field_g = t.field_g;
  settings.field_b = t.field_b;
  EXPECT_EQ(tavlo::pack_direct_pixel(tavlo::field_shifts(), t.red, t.green, t.blue), t.want);
}

// With a red shift of 200 the red channel vanishes and green 1 << 10 alone leaves 0x0400. C++
// leaves a shift by the operand's width or more undefined, so such counts need handling of their
// own.
INSTANTIATE_TEST_SUITE_P(
    Fields, PackDirectPixel,
    ::testing::Values(PackCase{5, 10, 0, 31, 0, 0, 0x03E0}, PackCase{5, 10, 0, 31, 31, 31, 0x7FFF},
                      PackCase{5, 10, 0, 10, 20, 5, 0x5145},
                      // 5:6:5 with all positions reported as 0: bit 5 stays clear.
                      PackCase{11, 6, 0, 31, 31, 31, 0xFFDF},
                      // Overlapping fields OR their bits.
                      PackCase{0, 0, 0, 1, 2, 4, 0x0007}, PackCase{0, 1, 2, 1, 1, 1, 0x0007},
                      // Bits moved past bit 15 are lost.
                      PackCase{12, 10, 0, 31, 0, 0, 0xF000}, PackCase{16, 10, 0, 31, 0, 0, 0},
                      PackCase{200, 10, 0, 31, 1, 0, 0x0400}));

class ConvertTest : public ColourTest {
 protected:
  // Drops all remembered lookup results along with the old palette, since an index found for that
  // palette would otherwise still be used. Entries beyond the list keep their old values;
  // PaletteSize keeps the search away from them.
  void set_palette(std::initializer_list<Rgb> entries) {
    int k = 0;
    for (const Rgb& e : entries) Palette[k++] = e;
    PaletteSize = static_cast<uint16_t>(entries.size());
    tavlo::fill_colour_lookup(tavlo::lookup_unresolved);
  }
  static void set_words(std::initializer_list<uint16_t> words) {
    std::copy(words.begin(), words.end(), output_line.words);
  }
  static std::vector<uint8_t> bytes(int count) {
    return {output_line.bytes, output_line.bytes + count};
  }
};

TEST_F(ConvertTest, FixedPaletteNeedsNoSearch) {
  settings.palette_kind = 0;
  tavlo::setup_palette(0);
  PaletteSize = 0;  // a search now could only give 0
  set_words({0x5145, 0x7FFF});
  convert_line(2);
  // The fixed index is built from green / 4, red / 4 and blue / 8: 0x5145 is green 20, red 10,
  // blue 5, so 5 x 32 + 2 x 4 + 0 = 168.
  EXPECT_EQ(bytes(2), (std::vector<uint8_t>{168, 255}));
}

struct NearestCase {
  const char* name;
  std::vector<Rgb> palette;
  int size;  // PaletteSize
  Rgb colour;
  int want;
};

class NearestIndex : public ConvertTest, public ::testing::WithParamInterface<NearestCase> {};

TEST_P(NearestIndex, IsTheNearestEntryAndIsKept) {
  const NearestCase& t = GetParam();
  std::copy(t.palette.begin(), t.palette.end(), Palette);
  PaletteSize = static_cast<uint16_t>(t.size);
  const uint16_t c = make_colour(t.colour.red, t.colour.green, t.colour.blue);
  EXPECT_EQ(tavlo::nearest_palette_index(c), t.want);
  EXPECT_EQ(ColourLookup[c], t.want);
}

// In SquaredDistance the entries lie at 1 + 1 = 2 and 2 x 2 = 4, so entry 0 wins; adding plain
// differences would tie at 2 and hand it to entry 1. OnlyEntriesInUse and NoEntryGivesEntry0 place
// an exact match past PaletteSize, where it must not be found. FarthestColour has distance 3 x 31
// x 31 = 2883, the largest two 5-bit colours can have.
const NearestCase nearest_cases[] = {
    {"TieGoesToTheHigherIndex", {{10, 10, 10}, {12, 10, 10}}, 2, {11, 10, 10}, 1},
    {"SquaredDistance", {{12, 11, 10}, {13, 10, 10}}, 2, {11, 10, 10}, 0},
    {"NearerLowerEntryWins", {{11, 10, 10}, {20, 20, 20}}, 2, {11, 10, 10}, 0},
    {"OnlyEntriesInUse", {{0, 0, 0}, {11, 10, 10}}, 1, {11, 10, 10}, 0},
    {"FarthestColour", {{0, 0, 0}}, 1, {31, 31, 31}, 0},
    {"NoEntryGivesEntry0", {{5, 5, 5}, {11, 10, 10}}, 0, {11, 10, 10}, 0},
};

INSTANTIATE_TEST_SUITE_P(Palettes, NearestIndex, ::testing::ValuesIn(nearest_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A lookup whose index names every colour within one step of a channel, so
// the index shows exactly which colour a pixel was looked up as.
uint8_t code_of(uint16_t c) {
  // Red fills bits 0-2, green bits 3-5 and blue bits 6-7, so (10, 10, 10) gives 2 + 16 + 128 = 146
  // and (11, 10, 11) gives 3 + 16 + 192 = 211. Three neighbouring values stay distinct even in
  // blue's two bits.
  return static_cast<uint8_t>((tavlo::colour_red(c) & 7) | (tavlo::colour_green(c) & 7) << 3 |
                              (tavlo::colour_blue(c) & 3) << 6);
}

// The expected colours follow from a 2 x 2 cell of offsets in red, green, blue order: on even rows
// +1, 0, +1 in even columns and -1, +1, 0 in odd ones; on odd rows no change in even columns and
// 0, -1, -1 in odd ones. A sum outside the channel range is held at the limit, as when red 0 - 1
// stays 0.
struct DitherCase {
  int row;
  Rgb colour;
  Rgb even_column;  // what pixels 0 and 2 are looked up as
  Rgb odd_column;   // pixels 1 and 3
};

class Dither : public ConvertTest, public ::testing::WithParamInterface<DitherCase> {};

TEST_P(Dither, OffsetsFollowScreenRowAndPictureColumn) {
  const DitherCase& t = GetParam();
  settings.colour_mode = 1;
  for (int c = 0; c < tavlo::colour_count; ++c) ColourLookup[c] = code_of(static_cast<uint16_t>(c));
  tavlo::emit_position.screen_row = static_cast<int16_t>(t.row);
  const uint16_t c = make_colour(t.colour.red, t.colour.green, t.colour.blue);
  set_words({c, c, c, c});
  const uint8_t even =
      code_of(make_colour(t.even_column.red, t.even_column.green, t.even_column.blue));
  const uint8_t odd = code_of(make_colour(t.odd_column.red, t.odd_column.green, t.odd_column.blue));

  convert_line(4);
  EXPECT_EQ(bytes(4), (std::vector<uint8_t>{even, odd, even, odd}));

  // A palette colour is shown undithered in every cell.
  ColourMarks[c] = tavlo::colour_marked;
  // The words are not set again, so this also relies on the first conversion having left
  // output_line.words unchanged.
  convert_line(4);
  EXPECT_EQ(bytes(4), std::vector<uint8_t>(4, code_of(c)));
}

INSTANTIATE_TEST_SUITE_P(Cells, Dither,
                         ::testing::Values(DitherCase{0, {10, 10, 10}, {11, 10, 11}, {9, 11, 10}},
                                           DitherCase{1, {10, 10, 10}, {10, 10, 10}, {10, 9, 9}},
                                           DitherCase{2, {10, 10, 10}, {11, 10, 11}, {9, 11, 10}},
                                           DitherCase{3, {10, 10, 10}, {10, 10, 10}, {10, 9, 9}},
                                           // Channels stay within 0..31.
                                           DitherCase{0, {0, 5, 5}, {1, 5, 6}, {0, 6, 5}},
                                           DitherCase{0, {5, 31, 5}, {6, 31, 6}, {4, 31, 5}},
                                           DitherCase{0, {31, 3, 31}, {31, 3, 31}, {30, 4, 31}},
                                           DitherCase{1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));

// The stored target is the colour plus the error of its last showing. Target red 11 ties between
// 10 and 12 and takes entry 1, an error of 11 - 12 = -1, so the next target is 10; that matches
// entry 0 with no error, and the target returns to 11.
TEST_F(ConvertTest, ErrorCarryAlternatesBetweenTheTwoNearestEntries) {
  settings.colour_mode = 2;
  set_palette({{10, 7, 7}, {12, 7, 7}, {31, 31, 31}});
  tavlo::set_identity_marks();
  const uint16_t c = make_colour(11, 7, 7);

  // Occurrence by occurrence, over lines: the target's red and the entry shown.
  std::vector<int> target_red, shown;
  for (int i = 0; i < 6; ++i) {
    target_red.push_back(tavlo::colour_red(ColourMarks[c]));
    set_words({c});
    convert_line(1);
    shown.push_back(output_line.bytes[0]);
  }
  EXPECT_EQ(target_red, (std::vector<int>{11, 10, 11, 10, 11, 10}));
  EXPECT_EQ(shown, (std::vector<int>{1, 0, 1, 0, 1, 0}));

  // A run of the colour in one line goes on alternating.
  set_words({c, c, c, c, c});
  convert_line(5);
  EXPECT_EQ(bytes(5), (std::vector<uint8_t>{1, 0, 1, 0, 1}));
  EXPECT_EQ(ColourMarks[c], make_colour(10, 7, 7));
}

TEST_F(ConvertTest, ErrorCarryShowsAnExactColourAlwaysTheSame) {
  settings.colour_mode = 2;
  set_palette({{10, 7, 7}, {12, 7, 7}});
  tavlo::set_identity_marks();
  const uint16_t c = make_colour(12, 7, 7);
  // The stray (11, 7, 7) takes entry 1 with an error of -1, which goes into its own target and
  // must not shift that of c.
  set_words({c, c, c, make_colour(11, 7, 7), c, c});
  convert_line(6);
  EXPECT_EQ(bytes(6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(ColourMarks[c], c);
}

TEST_F(ConvertTest, WordWithBit15UsesTheEntriesOfItsLow15Bits) {
  set_palette({{0, 0, 0}, {10, 20, 5}});
  set_words({0xD145, 0xD145, 0x5145});
  convert_line(3);
  EXPECT_EQ(bytes(3), (std::vector<uint8_t>{1, 1, 1}));
  EXPECT_EQ(ColourLookup[0x5145], 1);

  settings.colour_mode = 2;
  set_palette({{10, 20, 4}, {10, 20, 7}});
  tavlo::set_identity_marks();
  set_words({0xD145});
  convert_line(1);
  EXPECT_EQ(output_line.bytes[0], 0);
  // Blue 5 is nearer to 4 than to 7, so entry 0 is shown and the error of +1 makes the next target
  // 5 + 1 = 6.
  EXPECT_EQ(ColourMarks[0x5145], make_colour(10, 20, 6));

  settings.colour_mode = 1;
  set_palette({{0, 0, 0}, {10, 20, 5}});
  ColourMarks[0x5145] = tavlo::colour_marked;
  set_words({0xD145});
  convert_line(1);
  EXPECT_EQ(output_line.bytes[0], 1);
}

// The run shortcut of modes 0 and 2 must give what converting every pixel on
// its own gives, in the bytes and in the error-diffusion targets.
TEST_F(ConvertTest, RunShortcutMatchesPixelByPixel) {
  std::mt19937 random(11);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    settings.colour_mode = static_cast<uint8_t>(mode);
    for (int k = 0; k < 40; ++k)
      Palette[k] = {static_cast<uint8_t>(random() % 32), static_cast<uint8_t>(random() % 32),
                    static_cast<uint8_t>(random() % 32)};
    PaletteSize = 40;
    tavlo::fill_colour_lookup(tavlo::lookup_unresolved);
    tavlo::set_identity_marks();
    // A few colours, so that runs and repeated colours are common; some words
    // with bit 15 set.
    std::vector<uint16_t> colours(12);
    for (uint16_t& c : colours) c = static_cast<uint16_t>(random() % tavlo::colour_count);
    std::vector<std::vector<uint16_t>> lines(150);
    for (auto& line : lines) {
      const int length = 1 + static_cast<int>(random() % 1024);
      while (static_cast<int>(line.size()) < length) {
        uint16_t word = colours[random() % colours.size()];
        if (random() % 8 == 0) word |= 0x8000;
        line.insert(line.end(), 1 + random() % 30, word);
      }
      line.resize(static_cast<std::size_t>(length));
    }
    // Mode 2 moves the targets while converting, so both passes have to start from the same marks.
    // ColourLookup needs no such copy: its results depend on the palette alone, which stays the
    // same for both passes.
    const std::vector<uint16_t> marks_before(ColourMarks, ColourMarks + tavlo::colour_count);

    std::vector<std::vector<uint8_t>> whole;
    for (const auto& line : lines) {
      std::copy(line.begin(), line.end(), output_line.words);
      convert_line(static_cast<int>(line.size()));
      whole.push_back(bytes(static_cast<int>(line.size())));
    }
    const std::vector<uint16_t> marks_whole(ColourMarks, ColourMarks + tavlo::colour_count);

    std::copy(marks_before.begin(), marks_before.end(), ColourMarks);
    for (std::size_t y = 0; y < lines.size(); ++y) {
      std::vector<uint8_t> single;
      for (uint16_t word : lines[y]) {
        output_line.words[0] = word;
        convert_line(1);
        single.push_back(output_line.bytes[0]);
      }
      ASSERT_EQ(whole[y], single) << "line " << y;
    }
    EXPECT_TRUE(std::equal(marks_whole.begin(), marks_whole.end(), ColourMarks));
  }
}

TEST_F(ConvertTest, NothingIsWrittenForNoPixelsOrInDirectColour) {
  set_palette({{1, 2, 3}});
  tavlo::set_identity_marks();
  set_words({0x1234, 0x1234, 0x4321});
  for (int mode : {0, 1, 2}) {
    settings.colour_mode = static_cast<uint8_t>(mode);
    std::fill_n(output_line.bytes, 2048, uint8_t{0xAB});
    convert_line(0);
    EXPECT_EQ(bytes(3), std::vector<uint8_t>(3, 0xAB)) << mode;
  }
  // A zero count must not look at the first word either: no lookup is resolved and no target
  // moves.
  EXPECT_EQ(ColourLookup[0x1234], tavlo::lookup_unresolved);
  EXPECT_EQ(ColourMarks[0x1234], 0x1234);
  tavlo::release_colour_tables();  // not held in the direct-colour modes
  for (int mode : {3, 4}) {
    settings.colour_mode = static_cast<uint8_t>(mode);
    convert_line(3);
    EXPECT_EQ(bytes(3), std::vector<uint8_t>(3, 0xAB)) << mode;
  }
}

}  // namespace
}  // namespace colour_test
