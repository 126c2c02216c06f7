// The built viewer over its colour modes, palettes and cards: each case is
// one run of the binary with the png back end, its snapshot read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "e2e/e2e_support.h"

namespace {

using namespace e2e;
using pic_encoder::Image;

struct Area {
  int left, width, height;  // from the top row
};

bool inside(const Area& area, int x, int y) {
  return x >= area.left && x < area.left + area.width && y < area.height;
}

// The picture fills `area` and nothing else: every pixel outside it is the
// cleared screen's colour, and (when that colour is known not to be one of
// the picture's edge colours) each edge line of the area shows the picture.
::testing::AssertionResult fills(const Image& screen, const Area& area, Rgb cleared,
                                 bool edges_differ = true) {
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      if (!inside(area, x, y) && pixel(screen, x, y) != cleared)
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") outside the picture is not the cleared colour";
  if (!edges_differ) return ::testing::AssertionSuccess();
  const int right = area.left + area.width - 1, bottom = area.height - 1;
  auto lit_row = [&](int y) {
    for (int x = area.left; x <= right; ++x)
      if (pixel(screen, x, y) != cleared) return true;
    return false;
  };
  auto lit_column = [&](int x) {
    for (int y = 0; y <= bottom; ++y)
      if (pixel(screen, x, y) != cleared) return true;
    return false;
  };
  if (!lit_row(0) || !lit_row(bottom) || !lit_column(area.left) || !lit_column(right))
    return ::testing::AssertionFailure() << "an edge of the picture's area is blank";
  return ::testing::AssertionSuccess();
}

std::set<Rgb> shown_palette(const std::vector<uint16_t>& palette) {
  std::set<Rgb> shown;
  for (const uint16_t c : palette) shown.insert(through_dac(c));
  return shown;
}

// ---- Every colour mode and palette kind on both cards, on the 6000-colour
// gradient at the automatic ratios.

using MatrixCase = std::tuple<std::string, int, int>;  // card, C, O

class ColourMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ColourMatrix, GradientAtTheAutomaticRatios) {
  const auto& [card, c, o] = GetParam();
  const bool vga = card == "vga";
  test_support::TempDir dir;
  const Shown shown = show(examples(), dir.path() / "png", card,
                           "-C" + std::to_string(c) + " -O" + std::to_string(o) + " gradient.pic");

  if (vga && c >= 3) {  // no VBE, so no direct-colour mode
    EXPECT_EQ(shown.result.status, 1);
    EXPECT_EQ(shown.result.output, banner + "This card can not use VESA function\n");
    EXPECT_TRUE(shown.snapshot_names().empty());
    return;
  }
  ASSERT_EQ(shown.result.status, 0) << shown.result.output;
  EXPECT_EQ(shown.result.output, banner + (o == 1 && c < 3 ? palette_lines : ""));
  ASSERT_EQ(shown.snapshot_names(), std::vector<std::string>{"gradient.png"});
  const Image screen = shown.snapshot("gradient.png");

  // 640 x 480 at 5/4 by 15/16 is 800 x 450 on the 640 x 480 screen; at 5/8
  // by 20/51 it is 400 x 188 on the 320 x 200 fallback.
  const Area area = vga ? Area{0, 320, 188} : Area{0, 640, 450};
  ASSERT_EQ(screen.width, vga ? 320 : 640);
  ASSERT_EQ(screen.height, vga ? 200 : 480);
  const Rgb cleared = pixel(screen, 0, screen.height - 1);  // palette entry 0 in 256 colours
  if (c >= 3 || o == 0) {
    EXPECT_EQ(cleared, black);
  } else if (o >= 2) {
    EXPECT_EQ(cleared, through_dac(os2_palette()[0]));
  }
  EXPECT_TRUE(fills(screen, area, cleared));

  const std::set<Rgb> colours = colours_of(screen);
  if (c < 3) {
    EXPECT_LE(colours.size(), 256u);
    if (o != 1) {
      const std::set<Rgb> palette = shown_palette(o == 0 ? fixed_palette() : os2_palette());
      for (const Rgb& shown_colour : colours) {
        ASSERT_TRUE(palette.count(shown_colour))
            << int(shown_colour[0]) << "," << int(shown_colour[1]) << "," << int(shown_colour[2]);
      }
    }
  } else {
    EXPECT_GT(colours.size(), 256u);
    // Every channel is a 5-bit value widened; 5:6:5 keeps green's low bit 0.
    std::set<uint8_t> five, six_even;
    for (unsigned v = 0; v < 32; ++v) {
      five.insert(widen5(v));
      six_even.insert(widen6(2 * v));
    }
    for (const Rgb& rgb : colours) {
      ASSERT_TRUE(five.count(rgb[0]) && five.count(rgb[2])) << int(rgb[0]) << " " << int(rgb[2]);
      ASSERT_TRUE((c == 3 ? five : six_even).count(rgb[1])) << int(rgb[1]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, ColourMatrix,
                         ::testing::Combine(::testing::Values("svga", "vga"),
                                            ::testing::Range(0, 5), ::testing::Range(0, 4)),
                         [](const ::testing::TestParamInfo<MatrixCase>& run) {
                           return std::get<0>(run.param) + "_C" +
                                  std::to_string(std::get<1>(run.param)) + "_O" +
                                  std::to_string(std::get<2>(run.param));
                         });

// ---- Each example at the default options, with and without A, on both cards.

struct ExampleCase {
  std::string file;
  std::string card;
  Area area;
  bool whole;  // both ratios whole numbers: A changes nothing
  std::string after_banner;
};

void PrintTo(const ExampleCase& c, std::ostream* out) { *out << c.file << " on " << c.card; }

// The svga card gives 64K colours at 640 x 480; the vga card mode 13h with
// error diffusion and the optimised palette. Type-0 pictures deeper than 4
// bits get 5/4 by 15/16 (5/8 by 20/51 at 320 wide); the others 1/1 (1/2 at
// 320 wide, the ID-15 wheel's own position halved with it); the "/MM/"
// comment of the hills keeps 1/1.
const ExampleCase example_cases[] = {
    {"gradient", "svga", {0, 640, 450}, false, ""},
    {"fractal", "svga", {0, 640, 400}, true, ""},
    {"hills", "svga", {0, 640, 480}, true, hills_message},
    {"pair_top", "svga", {0, 640, 225}, false, ""},
    {"pair_bottom", "svga", {0, 640, 225}, false, ""},
    {"plasma", "svga", {120, 400, 225}, false, ""},
    {"wheel", "svga", {64, 320, 240}, true, ""},
    {"gradient", "vga", {0, 320, 188}, false, palette_lines},
    {"fractal", "vga", {0, 320, 200}, false, palette_lines},
    {"hills", "vga", {0, 320, 200}, true, std::string(palette_lines) + hills_message},
    {"pair_top", "vga", {0, 320, 94}, false, palette_lines},
    {"pair_bottom", "vga", {0, 320, 94}, false, palette_lines},
    {"plasma", "vga", {60, 200, 94}, false, palette_lines},
    {"wheel", "vga", {32, 160, 120}, false, palette_lines},
};

class ExampleScreens : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleScreens, DefaultOptionsWithAndWithoutAntiAliasing) {
  const ExampleCase& c = GetParam();
  const bool vga = c.card == "vga";
  test_support::TempDir dir;
  Image screens[2];
  for (const bool blend : {true, false}) {
    SCOPED_TRACE(blend ? "default" : "-A");
    const Shown shown = show(examples(), dir.path() / (blend ? "aa" : "plain"), c.card,
                             std::string(blend ? "" : "-A ") + c.file + ".pic");
    ASSERT_EQ(shown.result.status, 0) << shown.result.output;
    EXPECT_EQ(shown.result.output, banner + c.after_banner);
    ASSERT_EQ(shown.snapshot_names(), std::vector<std::string>{c.file + ".png"});
    Image& screen = screens[blend ? 0 : 1];
    screen = shown.snapshot(c.file + ".png");
    ASSERT_EQ(screen.width, vga ? 320 : 640);
    ASSERT_EQ(screen.height, vga ? 200 : 480);
    if (c.area.width < screen.width || c.area.height < screen.height) {
      // 64K colours clear to black. Mode 13h clears to entry 0 of the
      // optimised palette, which may be a colour of the picture's edge (the
      // sea of the pair's top half).
      const Rgb cleared = vga ? pixel(screen, screen.width - 1, screen.height - 1) : black;
      EXPECT_TRUE(fills(screen, c.area, cleared, !vga));
    } else {
      EXPECT_GT(colours_of(screen).size(), 1u);
    }
  }
  EXPECT_EQ(screens[0].rgb == screens[1].rgb, c.whole);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleScreens, ::testing::ValuesIn(example_cases),
                         [](const ::testing::TestParamInfo<ExampleCase>& run) {
                           return run.param.file + "_" + run.param.card;
                         });

}  // namespace
