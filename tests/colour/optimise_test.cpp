/*
 * Checks how a palette of at most 256 entries is chosen from the colours counted in ColourLookup
 * and marked in ColourMarks. Up to 256 colours are taken as they are, 257 to 399 go through the
 * popularity choice and 400 or more through box splitting. These steps hand their result on as
 * marks and PaletteSize; the build turns the marks into Palette in ascending colour order, then
 * prepares both tables for display. A build uses up the counts, so a test that builds again has to
 * clear and count afresh.
 */
#include "colour/optimise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "colour/colour_tables.h"
#include "colour/convert.h"
#include "colour/palette.h"
#include "colour_fixture.h"
#include "control/fatal_stop.h"
#include "platform/exit.h"
#include "platform/memory.h"

namespace colour_test {
namespace {

using tavlo::Axis;
using tavlo::ColourBox;
using tavlo::ColourLookup;
using tavlo::ColourMarks;
using tavlo::make_colour;
using tavlo::Palette;
using tavlo::PaletteSize;
using tavlo::settings;

constexpr ColourBox cube{0, 31, 0, 31, 0, 31};

Rgb rgb_of(uint16_t c) {
  return {static_cast<uint8_t>(tavlo::colour_red(c)), static_cast<uint8_t>(tavlo::colour_green(c)),
          static_cast<uint8_t>(tavlo::colour_blue(c))};
}

// std::set keeps the colours ascending, the order in which the build fills Palette, so tests can
// walk both side by side.
std::set<uint16_t> marked_colours() {
  std::set<uint16_t> marked;
  for (int c = 0; c < tavlo::colour_count; ++c)
    if (ColourMarks[c] == tavlo::colour_marked) marked.insert(static_cast<uint16_t>(c));
  return marked;
}

// PaletteSize has to go back to 0 together with the marks, as marking a new colour counts it
// there; leaving either behind would spoil the next round's total.
void clear_tables() {
  std::fill_n(ColourLookup, tavlo::colour_count, uint16_t{0});
  std::fill_n(ColourMarks, tavlo::colour_count, uint16_t{0});
  PaletteSize = 0;
}

class OptimisedPaletteTest : public ColourTest {};

TEST_F(OptimisedPaletteTest, FewColoursAreThePaletteInAscendingOrder) {
  std::mt19937 random(7);
  for (int size : {0, 5, 256}) {
    SCOPED_TRACE(size);
    clear_tables();
    std::set<uint16_t> colours;
    while (static_cast<int>(colours.size()) < size)
      colours.insert(static_cast<uint16_t>(random() % tavlo::colour_count));
    for (uint16_t c : colours) count_colour(c, static_cast<uint16_t>(1 + random() % 60000));

    tavlo::build_optimised_palette();

    ASSERT_EQ(PaletteSize, size);
    int k = 0;
    for (uint16_t c : colours) EXPECT_EQ(Palette[k++], rgb_of(c));
    for (; k < 256; ++k) EXPECT_EQ(Palette[k], Rgb{});
    // The counts must be gone: one left in the table could later be taken for a palette index.
    EXPECT_TRUE(std::all_of(ColourLookup, ColourLookup + tavlo::colour_count,
                            [](uint16_t v) { return v == tavlo::lookup_unresolved; }));
    // Every colour is shown exactly.
    for (uint16_t c : colours) EXPECT_EQ(Palette[tavlo::nearest_palette_index(c)], rgb_of(c));
  }
}

struct DisplayMarksCase {
  int mode;
  bool marks_kept;
};

class DisplayMarks : public OptimisedPaletteTest,
                     public ::testing::WithParamInterface<DisplayMarksCase> {};

// Dithering uses the marks to show palette colours without offsets, so it needs 0xFFFF for them
// and 0 elsewhere. In the other modes element c holds c, which error carry uses as the first
// target of each colour.
TEST_P(DisplayMarks, DitherKeepsThePaletteMarksOthersGetTheIdentity) {
  settings.colour_mode = static_cast<uint8_t>(GetParam().mode);
  const uint16_t colours[] = {make_colour(1, 2, 3), make_colour(31, 0, 0), 0x7FFF};
  for (uint16_t c : colours) count_colour(c, 9);

  tavlo::build_optimised_palette();

  for (int c = 0; c < tavlo::colour_count; ++c) {
    const bool palette_colour =
        std::find(std::begin(colours), std::end(colours), c) != std::end(colours);
    const uint16_t want = GetParam().marks_kept ? (palette_colour ? 0xFFFF : 0) : c;
    ASSERT_EQ(ColourMarks[c], want) << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayMarks,
                         ::testing::Values(DisplayMarksCase{0, false}, DisplayMarksCase{1, true},
                                           DisplayMarksCase{2, false}));

// The method shows in the blocks it takes: none for the colours as they are,
// two lists for the popularity choice, one box array for the splitting.
struct MethodCase {
  int colours;
  int blocks;
};

class MethodByCount : public OptimisedPaletteTest,
                      public ::testing::WithParamInterface<MethodCase> {};

// Each count runs with exactly the stated number of successful allocations and then, if that is
// not 0, with one fewer. Passing the first and stopping in the second shows that the build takes
// that many blocks, no more and no fewer. The fatal stop arrives as a RunEnded exception, so the
// test can look at the status, the message and the blocks still held.
TEST_P(MethodByCount, TakesItsBlocksAndStopsWhenOneIsShort) {
  const MethodCase& t = GetParam();
  auto build_with = [&](int successes) -> std::string {
    clear_tables();
    // Steps of 80 keep the colours distinct and in range: the last of 400 is 399 x 80 = 31920,
    // below 32768.
    for (int i = 0; i < t.colours; ++i)
      count_colour(static_cast<uint16_t>(i * 80), uint16_t(1 + i % 7));
    platform::fail_allocation_after(successes);
    const int held = platform::blocks_held();
    try {
      tavlo::build_optimised_palette();
    } catch (const platform::RunEnded& end) {
      EXPECT_EQ(end.status, 1);
      EXPECT_EQ(platform::blocks_held(), held);  // nothing of the build left behind
      return end.message;
    }
    EXPECT_EQ(platform::blocks_held(), held);
    return "built";
  };
  EXPECT_EQ(build_with(t.blocks), "built");
  EXPECT_EQ(PaletteSize, std::min(t.colours, 256));
  if (t.blocks > 0) {
    EXPECT_EQ(build_with(t.blocks - 1), "Not enough memory");
    tavlo::reset_fatal_stop();
  }
  platform::fail_allocation_after(-1);
}

INSTANTIATE_TEST_SUITE_P(Counts, MethodByCount,
                         ::testing::Values(MethodCase{256, 0}, MethodCase{257, 2},
                                           MethodCase{399, 2}, MethodCase{400, 1}));

// Neighbours go by distance in the colour value, so a carry from one channel into the next still
// counts as adjacent. Choosing u takes red_up from 799 to 399 and both from 400 to 200; choosing
// red_up then takes both to 100.
TEST_F(OptimisedPaletteTest, PopularityHalvesTheNeighboursOfChosenColours) {
  const uint16_t v = make_colour(3, 5, 31);
  const uint16_t carried = make_colour(4, 5, 0);  // v + 1: blue 31 carries into red
  ASSERT_EQ(carried, v + 1);
  const uint16_t u = make_colour(10, 12, 10);
  const uint16_t red_up = u + 32;       // chosen after u, which halved it
  const uint16_t both = u + 1024 + 32;  // next to u and to red_up
  count_colour(v, 1000);
  count_colour(carried, 10);
  count_colour(u, 800);
  count_colour(red_up, 799);
  count_colour(both, 400);
  count_colour(0, 900);  // no neighbours below it
  count_colour(1, 1);    // next to 0: halved, yet stays 1
  // Colours far from the rest and from each other, all of one count.
  std::vector<uint16_t> background;
  for (int i = 0; i < 300; ++i) background.push_back(static_cast<uint16_t>(16384 + 50 * i));
  for (uint16_t c : background) count_colour(c, 2);
  ASSERT_EQ(PaletteSize, 307);

  tavlo::choose_popular_colours();

  EXPECT_EQ(ColourLookup[v], 1000);
  EXPECT_EQ(ColourLookup[u], 800);  // never halved by colours chosen after it
  EXPECT_EQ(ColourLookup[red_up], 399);
  EXPECT_EQ(ColourLookup[0], 900);
  EXPECT_EQ(ColourLookup[both], 100);  // halved once for each chosen neighbour
  EXPECT_EQ(ColourLookup[carried], 5);
  EXPECT_EQ(ColourLookup[1], 1);
  EXPECT_EQ(PaletteSize, 256);
  // Six named colours and 250 of the background: of equal counts, the higher
  // colour values rank first.
  std::set<uint16_t> want = {v, carried, u, red_up, both, 0};
  // The background colours all count 2, and only 250 places remain after the six; the lowest 50
  // values drop out, as does colour 1 with its count of 1.
  want.insert(background.end() - 250, background.end());
  EXPECT_EQ(marked_colours(), want);
}

TEST_F(OptimisedPaletteTest, SplitPointIsTheCountWeightedMean) {
  count_colour(make_colour(5, 4, 7), 3);
  count_colour(make_colour(9, 20, 1), 1);
  EXPECT_EQ(tavlo::box_split_point(cube, Axis::green), 8);  // (3 x 4 + 20) / 4
  EXPECT_EQ(tavlo::box_split_point(cube, Axis::red), 6);
  EXPECT_EQ(tavlo::box_split_point(cube, Axis::blue), 5);
  // Sums beyond 16 bits.
  clear_tables();
  count_colour(make_colour(0, 10, 0), 65535);
  count_colour(make_colour(0, 20, 0), 65535);
  for (int r = 0; r < 32; ++r)
    for (int b = 0; b < 32; ++b) count_colour(make_colour(r, 31, b), 60000);
  // The weighted sum is 1906606050 over 61571070 pixels, about 30.97, which is cut down to 30.
  // Rounding up would give 31, the upper face, where no cut is possible.
  EXPECT_EQ(tavlo::box_split_point(cube, Axis::green), 30);
}

struct StepCase {
  const char* name;
  std::vector<std::pair<uint16_t, uint16_t>>
      counts;  // colour, count; counted but unmarked when 0x8000 is set
  ColourBox box;
  bool other_axes;
  bool changed;
  std::vector<ColourBox> after;
};

class SplitStep : public OptimisedPaletteTest, public ::testing::WithParamInterface<StepCase> {};

bool same_box(const ColourBox& a, const ColourBox& b) {
  return a.red_min == b.red_min && a.red_max == b.red_max && a.green_min == b.green_min &&
         a.green_max == b.green_max && a.blue_min == b.blue_min && a.blue_max == b.blue_max;
}

TEST_P(SplitStep, CutsKeepsOrDropsTheParts) {
  const StepCase& t = GetParam();
  for (auto [colour, count] : t.counts) {
    if (colour & 0x8000)
      ColourLookup[colour & 0x7FFF] = count;  // a count without a mark
    else
      count_colour(colour, count);
  }
  // Element 0 is the box under test and n the number of boxes in use; a cut that keeps both parts
  // leaves the lower one here, puts the upper one at the old n and raises n.
  ColourBox boxes[257] = {t.box};
  int n = 1;
  EXPECT_EQ(tavlo::split_colour_box(boxes, 0, n, t.other_axes), t.changed);
  ASSERT_EQ(n, static_cast<int>(t.after.size()));
  for (int i = 0; i < n; ++i) {
    const ColourBox& b = boxes[i];
    EXPECT_TRUE(same_box(b, t.after[i]))
        << "box " << i << ": " << int{b.red_min} << "-" << int{b.red_max} << " " << int{b.green_min}
        << "-" << int{b.green_max} << " " << int{b.blue_min} << "-" << int{b.blue_max};
  }
}

// A cut at the mean m gives min..m and m + 1..max, and a part without marked colours is dropped.
// EmptyLowerPart: 20 / 1001 is 0, and the lower part holds only unmarked black, so the upper part
// takes its place. OnTheUpperFace: green's mean is 31, its maximum, so red is tried and cut at 3 x
// 31 / 4 = 23. OtherAxesWithoutExtent: green is a single value and red's mean is its maximum, so
// blue is cut at 15 / 2 = 7. Counts of 0 leave no mean to work out and must give no cut.
const StepCase step_cases[] = {
    {"CubeSplitsAlongGreenAtTheMean",
     {{make_colour(5, 4, 7), 3}, {make_colour(9, 20, 1), 1}},
     cube,
     false,
     true,
     {{0, 31, 0, 8, 0, 31}, {0, 31, 9, 31, 0, 31}}},
    {"OneGreenBelowTheMaxShrinksTheBox",
     {{make_colour(0, 5, 0), 1}, {make_colour(31, 5, 31), 1}},
     cube,
     false,
     true,
     {{0, 31, 0, 5, 0, 31}}},
    {"EmptyLowerPartGivesWayToTheUpper",
     {{0x8000, 1000}, {make_colour(7, 20, 7), 1}},  // black counted, never marked
     cube,
     false,
     true,
     {{0, 31, 1, 31, 0, 31}}},
    {"ColoursOnTheUpperFaceStay",
     {{make_colour(0, 31, 0), 1}, {make_colour(31, 31, 31), 3}},
     cube,
     false,
     false,
     {cube}},
    {"OnTheUpperFaceTheNextAxisIsTried",
     {{make_colour(0, 31, 0), 1}, {make_colour(31, 31, 31), 3}},
     cube,
     true,
     true,
     {{0, 23, 0, 31, 0, 31}, {24, 31, 0, 31, 0, 31}}},
    {"OtherAxesInTheOrderGreenRedBlue",
     {{make_colour(31, 2, 3), 1}, {make_colour(31, 10, 12), 1}},
     {0, 31, 0, 15, 0, 15},
     true,
     true,
     {{0, 31, 0, 6, 0, 15}, {0, 31, 7, 15, 0, 15}}},
    {"OtherAxesWithoutExtentAreSkipped",
     {{make_colour(31, 5, 3), 1}, {make_colour(31, 5, 12), 1}},
     {0, 31, 5, 5, 0, 15},
     true,
     true,
     {{0, 31, 5, 5, 0, 7}, {0, 31, 5, 5, 8, 15}}},
    {"MarkedColoursWithoutCountsGiveNoCut",
     {{make_colour(0, 3, 0), 0}, {make_colour(9, 20, 7), 0}},
     cube,
     true,
     false,
     {cube}},
    {"SingleColourBoxStays",
     {{make_colour(4, 4, 4), 1}},
     {4, 4, 4, 4, 4, 4},
     true,
     false,
     {{4, 4, 4, 4, 4, 4}}},
};

INSTANTIATE_TEST_SUITE_P(Boxes, SplitStep, ::testing::ValuesIn(step_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(OptimisedPaletteTest, RepresentativeIsThePlainMeanOfTheDistinctColours) {
  count_colour(make_colour(0, 0, 0), 60000);
  count_colour(make_colour(0, 0, 31), 1);
  ColourBox boxes[257] = {cube};  // the rest zero-filled, as never made
  // All 256 boxes are offered, 255 of them zero-filled; such a box spans just black, which is a
  // counted colour here, and must add no entry.
  PaletteSize = 256;

  tavlo::box_representatives(boxes);

  // The plain mean of blue 0 and 31 is 15; weighting by count would give 0.
  EXPECT_EQ(marked_colours(), std::set<uint16_t>{make_colour(0, 0, 15)});
  EXPECT_EQ(PaletteSize, 1);
}

TEST_F(OptimisedPaletteTest, SplittingThatEndsByItselfLeavesAStuckBoxAlone) {
  // 255 colours at green 0, and two at red 31, green 31 whose box, cut along
  // red at 31 every time, never changes while the others split to single colours.
  std::set<uint16_t> want;
  for (int r = 0; r < 15; ++r)
    for (int b = 0; b < 17; ++b) {
      count_colour(make_colour(r, 0, b), 100);
      want.insert(make_colour(r, 0, b));
    }
  count_colour(make_colour(31, 31, 0), 1);
  count_colour(make_colour(31, 31, 31), 1);
  want.insert(make_colour(31, 31, 15));

  tavlo::split_colour_boxes();

  EXPECT_EQ(PaletteSize, 256);
  EXPECT_EQ(marked_colours(), want);
}

TEST_F(OptimisedPaletteTest, SplittingEndsWithOneBoxPerColourWhenThereAreFew) {
  // Black is a representative here: the boxes never made must not count it again.
  count_colour(0, 5);
  count_colour(0x7FFF, 5);
  tavlo::split_colour_boxes();
  EXPECT_EQ(PaletteSize, 2);
  EXPECT_EQ(marked_colours(), (std::set<uint16_t>{0, 0x7FFF}));
}

// 1024 colours are enough for box splitting. Their green mean equals the cube's upper limit, so
// green allows no cut and the first box has to be split along another axis.
TEST_F(OptimisedPaletteTest, ColoursAllOnGreen31StillSplit) {
  // Mode 1 leaves the palette marks in place, which marked_colours() reads below; modes 0 and 2
  // would overwrite them.
  settings.colour_mode = 1;
  std::mt19937 random(3);
  for (int r = 0; r < 32; ++r)
    for (int b = 0; b < 32; ++b)
      count_colour(make_colour(r, 31, b), static_cast<uint16_t>(1 + random() % 50));

  tavlo::build_optimised_palette();

  EXPECT_EQ(PaletteSize, 256);
  const std::set<uint16_t> marked = marked_colours();
  EXPECT_EQ(marked.size(), 256u);
  int k = 0;
  for (uint16_t c : marked) {
    EXPECT_EQ(tavlo::colour_green(c), 31);
    EXPECT_EQ(Palette[k++], rgb_of(c));  // ascending, each once
  }
}

}  // namespace
}  // namespace colour_test
