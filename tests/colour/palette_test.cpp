/*
 * Checks setup_palette, which readies Palette, the lookup and mark tables, the DAC and the video
 * mode, and mark_picture_palette, which counts a picture's own colours. Argument 0 stands for the
 * first set, which also switches the mode; later sets leave the mode alone, and their argument
 * decides whether tables are rebuilt. Palette holds 5-bit channels once set up, and the DAC gets
 * them doubled. Results are read from the emulated card's registers, video memory and service
 * counts, so the settings have to be filled in before each call.
 */
#include "colour/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "colour/colour_tables.h"
#include "colour_fixture.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/video.h"

namespace colour_test {
namespace {

using tavlo::ColourLookup;
using tavlo::ColourMarks;
using tavlo::make_colour;
using tavlo::Palette;
using tavlo::PaletteSize;
using tavlo::settings;
using tavlo::setup_palette;

// The DAC keeps three bytes an entry in red, green, blue order, so entry 168 starts at byte 504.
Rgb dac(int index) {
  const uint8_t* d = platform::dac_registers() + 3 * index;
  return {d[0], d[1], d[2]};
}

class PaletteSetupTest : public ColourTest {};

TEST_F(PaletteSetupTest, FixedPaletteEntriesReachTheDacDoubled) {
  settings.palette_kind = 0;
  setup_palette(0);

  EXPECT_EQ(PaletteSize, 256);
  // Green 20, red 10, blue 5 and white, with their entries and DAC values.
  EXPECT_EQ(ColourLookup[0x5145], 168);
  // Red 10 and green 20 drop to multiples of 4 and blue 5 to a multiple of 8, which gives (8, 20,
  // 0).
  EXPECT_EQ(Palette[168], (Rgb{8, 20, 0}));
  EXPECT_EQ(dac(168), (Rgb{16, 40, 0}));
  EXPECT_EQ(ColourLookup[0x7FFF], 255);
  EXPECT_EQ(Palette[255], (Rgb{28, 28, 24}));
  EXPECT_EQ(dac(255), (Rgb{56, 56, 48}));
  const platform::ServiceCounts& counts = platform::service_counts();
  EXPECT_EQ(counts.set_dac_block, 1);
  EXPECT_EQ(counts.vbe_set_mode, 1);
  EXPECT_EQ(counts.set_mode, 0);
  EXPECT_EQ(platform::current_video_mode(), 0x101);
}

TEST_F(PaletteSetupTest, FixedLookupTruncatesEveryColourToItsEntry) {
  settings.palette_kind = 0;
  setup_palette(0);
  for (int c = 0; c < tavlo::colour_count; ++c) {
    // Three bits of red, three of green and two of blue remain, which makes the 256 entries.
    const Rgb want{static_cast<uint8_t>(tavlo::colour_red(c) & ~3),
                   static_cast<uint8_t>(tavlo::colour_green(c) & ~3),
                   static_cast<uint8_t>(tavlo::colour_blue(c) & ~7)};
    ASSERT_LT(ColourLookup[c], 256) << c;
    ASSERT_EQ(Palette[ColourLookup[c]], want) << c;
  }
}

struct TablesCase {
  int kind;
  int mode;
  uint16_t lookup;  // ColourLookup[5145h] after setup
  uint16_t mark;    // ColourMarks[5145h] after setup
};

class TablesByKindAndMode : public PaletteSetupTest,
                            public ::testing::WithParamInterface<TablesCase> {};

// Of these cases only the fixed palette in mode 0 gets a ready table. 512 is no palette index, so
// it leaves the colour to be searched when it is first needed. Marks are the colour itself in mode
// 2, as the first error-carry target, and 0 otherwise.
TEST_P(TablesByKindAndMode, PrepareTheTables) {
  const TablesCase& t = GetParam();
  settings.palette_kind = static_cast<uint8_t>(t.kind);
  settings.colour_mode = static_cast<uint8_t>(t.mode);
  setup_palette(0);

  EXPECT_EQ(ColourLookup[0x5145], t.lookup);
  EXPECT_EQ(ColourMarks[0x5145], t.mark);
  EXPECT_EQ(ColourMarks[0x7FFF], t.mark == 0 ? 0 : 0x7FFF);
  EXPECT_EQ(PaletteSize, 256);
}

INSTANTIATE_TEST_SUITE_P(Palettes, TablesByKindAndMode,
                         ::testing::Values(TablesCase{0, 0, 168, 0}, TablesCase{0, 1, 512, 0},
                                           TablesCase{0, 2, 512, 0x5145}, TablesCase{2, 0, 512, 0},
                                           TablesCase{2, 1, 512, 0}, TablesCase{2, 2, 512, 0x5145},
                                           TablesCase{3, 2, 512, 0x5145}));

class Os2Palette : public PaletteSetupTest, public ::testing::WithParamInterface<int> {};

// The table starts with 8-bit channels, and the first set divides them by 8: 255 becomes 31, 9
// becomes 1 and 1 becomes 0.
TEST_P(Os2Palette, IsConvertedToFiveBitsOnTheFirstSetOnly) {
  settings.palette_kind = static_cast<uint8_t>(GetParam());
  EXPECT_EQ(Palette[16], (Rgb{255, 255, 255}));
  EXPECT_EQ(Palette[0], (Rgb{9, 0, 1}));

  setup_palette(0);
  EXPECT_EQ(Palette[16], (Rgb{31, 31, 31}));
  EXPECT_EQ(dac(16), (Rgb{62, 62, 62}));
  EXPECT_EQ(Palette[0], (Rgb{1, 0, 0}));
  EXPECT_EQ(PaletteSize, 256);
  std::array<Rgb, 256> first;
  std::copy(std::begin(Palette), std::end(Palette), first.begin());
  std::array<uint8_t, 768> first_dac;
  std::copy_n(platform::dac_registers(), 768, first_dac.begin());

  // Dividing again would turn 31 into 3, so a later set has to leave the entries and the DAC
  // values as they are.
  setup_palette(1);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), Palette));
  EXPECT_TRUE(std::equal(first_dac.begin(), first_dac.end(), platform::dac_registers()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Os2Palette, ::testing::Values(2, 3));

TEST_F(PaletteSetupTest, Os2TableAtProgramStart) {
  struct Entry {
    int index;
    Rgb rgb;
  };
  const Entry entries[] = {
      {0, {9, 0, 1}},      {1, {0, 0, 0}},         {8, {132, 132, 132}},   {16, {255, 255, 255}},
      {17, {0, 0, 0}},     {18, {0, 0, 85}},       {19, {33, 33, 33}},     {49, {43, 0, 0}},
      {113, {8, 8, 8}},    {135, {128, 182, 170}}, {239, {255, 255, 170}}, {240, {123, 123, 123}},
      {241, {58, 58, 58}}, {250, {66, 66, 66}},    {255, {247, 247, 247}},
  };
  for (const Entry& e : entries) EXPECT_EQ(Palette[e.index], e.rgb) << e.index;
  // Every grid point not taken by a grey holds its grid levels.
  int greys = 0;
  for (int i = 17; i <= 240; ++i) {
    const Rgb& e = Palette[i];
    if (e.red == e.green && e.green == e.blue && e.red != 0 && e.red != 255) ++greys;
  }
  EXPECT_EQ(greys, 13);
}

TEST_F(PaletteSetupTest, DirectColourModesLoadNoDacAndTouchNoTable) {
  for (int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    // A fresh card for each mode starts the service counts again, so the first mode's calls do not
    // count for the second.
    platform::install_card(platform::default_card_profile());
    tavlo::release_colour_tables();  // not held in these modes: any use would fault
    settings.colour_mode = static_cast<uint8_t>(mode);
    settings.video_mode = 0x110;
    settings.bytes_per_line = 1280;
    setup_palette(0);
    // Held by reference, so the checks after the second set see the new totals.
    const platform::ServiceCounts& counts = platform::service_counts();
    EXPECT_EQ(counts.set_dac_block, 0);
    EXPECT_EQ(counts.vbe_set_mode, 1);
    EXPECT_GE(counts.vbe_set_window, 1);
    EXPECT_EQ(platform::current_video_mode(), 0x110);
    // A later set is cleared as in the palette modes, still without the DAC.
    platform::video_window()[100] = 0xAB;
    setup_palette(1);
    EXPECT_EQ(platform::video_memory()[100], 0);
    EXPECT_EQ(counts.set_dac_block, 0);
    EXPECT_EQ(counts.vbe_set_mode, 1);
  }
  EXPECT_EQ(machine.console, "");
}

TEST_F(PaletteSetupTest, BiosModeIsSetThroughTheBios) {
  settings.palette_kind = 0;
  settings.video_mode = 0x13;
  settings.bytes_per_line = 320;
  setup_palette(0);
  // Mode 13h is a VGA BIOS mode, not a VBE one, so the mode set has to go through the other
  // service.
  EXPECT_EQ(platform::service_counts().set_mode, 1);
  EXPECT_EQ(platform::service_counts().vbe_set_mode, 0);
  EXPECT_EQ(platform::current_video_mode(), 0x13);
}

struct LaterSetCase {
  int n;
  bool clear_enabled;
  bool bios_pixels;
  bool cleared;
  bool tables_rebuilt;
};

class LaterSets : public PaletteSetupTest, public ::testing::WithParamInterface<LaterSetCase> {};

// The values written by hand tell a rebuild from a plain reload. After a rebuild entry 3 is the
// fixed (0, 0, 24), sent as (0, 0, 48); with n = -1 the (1, 2, 3) stays and is sent as (2, 4, 6).
// Clearing takes n = 1 with clear_enabled, while the DAC is loaded once in every case.
TEST_P(LaterSets, ClearReloadAndLeaveTheModeAlone) {
  const LaterSetCase& t = GetParam();
  settings.palette_kind = 0;
  settings.colour_mode = 1;
  setup_palette(0);
  settings.clear_enabled = t.clear_enabled;
  settings.bios_pixels = t.bios_pixels;
  platform::video_window()[100] = 0xAB;
  ColourLookup[5] = 77;
  Palette[3] = {1, 2, 3};
  platform::reset_service_counts();

  setup_palette(t.n);

  const platform::ServiceCounts& counts = platform::service_counts();
  EXPECT_EQ(counts.set_mode + counts.vbe_set_mode, 0);
  EXPECT_EQ(platform::video_memory()[100], t.cleared ? 0 : 0xAB);
  EXPECT_EQ(counts.vbe_set_window > 0, !t.bios_pixels);
  EXPECT_EQ(counts.set_dac_block, 1);
  EXPECT_EQ(ColourLookup[5], t.tables_rebuilt ? 512 : 77);
  EXPECT_EQ(Palette[3], (t.tables_rebuilt ? Rgb{0, 0, 24} : Rgb{1, 2, 3}));
  EXPECT_EQ(dac(3), (t.tables_rebuilt ? Rgb{0, 0, 48} : Rgb{2, 4, 6}));
}

INSTANTIATE_TEST_SUITE_P(Sets, LaterSets,
                         ::testing::Values(LaterSetCase{1, true, false, true, true},
                                           LaterSetCase{1, false, false, false, true},
                                           LaterSetCase{-1, true, false, false, false},
                                           LaterSetCase{-1, true, true, false, false}));

struct MessageCase {
  int kind;
  int n;
  bool printed;
};

class PaletteMessage : public PaletteSetupTest,
                       public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PaletteMessage, OnlyTheOptimisedPaletteOfTheFirstSetAnnouncesItself) {
  const MessageCase& t = GetParam();
  settings.palette_kind = static_cast<uint8_t>(t.kind);
  count_colour(make_colour(1, 2, 3), 10);
  setup_palette(t.n);
  EXPECT_EQ(machine.console, t.printed ? "Palette initializing...\n" : "");
  // Printed on the text screen, before the mode changes.
  if (t.n == 0) {
    // The console length noted when the mode was set equals the final length, so nothing was
    // printed after the switch.
    EXPECT_EQ(machine.text_console_at_mode_set, static_cast<int>(machine.console.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PaletteMessage,
                         ::testing::Values(MessageCase{1, 0, true}, MessageCase{1, 1, false},
                                           MessageCase{0, 0, false}, MessageCase{2, 0, false}));

// Four bits give 16 entries, and entry 9 repeats entry 3, so 15 colours join the one counted
// before. Entries hold the colour shifted left by one bit and have to be shifted back before they
// serve as an index. Entry 16 lies past the picture's range and must leave no mark.
TEST_F(PaletteSetupTest, PictureOwnPaletteCountsEachColourOnce) {
  tavlo::picture_info.bits = 4;
  for (int i = 0; i < 16; ++i)
    tavlo::PicturePalette[i] = static_cast<tavlo::PixelWord>(make_colour(i, 2 * i, 31 - i) << 1);
  tavlo::PicturePalette[9] = tavlo::PicturePalette[3];
  tavlo::PicturePalette[16] = static_cast<tavlo::PixelWord>(make_colour(1, 1, 1) << 1);  // unused
  count_colour(make_colour(0, 0, 30), 5);  // counted by an earlier picture

  tavlo::mark_picture_palette();

  EXPECT_EQ(PaletteSize, 1 + 15);
  for (int i = 0; i < 16; ++i) {
    const uint16_t c = tavlo::PicturePalette[i] >> 1;
    // 0xFFFF is the highest count a 16-bit element can hold, so no pixel count can rank above a
    // colour of the picture's own palette.
    EXPECT_EQ(ColourLookup[c], 0xFFFF) << i;
    EXPECT_EQ(ColourMarks[c], 0xFFFF) << i;
  }
  EXPECT_EQ(ColourMarks[make_colour(1, 1, 1)], 0);

  // A second picture with the same palette adds nothing.
  tavlo::mark_picture_palette();
  EXPECT_EQ(PaletteSize, 1 + 15);
}

}  // namespace
}  // namespace colour_test
