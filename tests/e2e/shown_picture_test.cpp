// What the built viewer puts on screen, pixel for pixel: the pictures'
// own colours in direct colour and with an exact palette, the fixed and OS/2
// palettes' colours, the automatic 15-bit magnification with and without
// anti-aliasing, and two pictures on one screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "e2e/e2e_support.h"
#include "encoder/encoder.h"
#include "encoder/pic_reader.h"

namespace {

using namespace e2e;
using pic_encoder::Image;

// The OS/2 entry nearest to a colour: squared distance in 5-bit units, a
// tie going to the higher index.
uint16_t nearest_os2(uint16_t colour) {
  static const std::vector<uint16_t> palette = os2_palette();
  static std::map<uint16_t, uint16_t> found;
  const auto known = found.find(colour);
  if (known != found.end()) return known->second;
  int best = 0, best_distance = 1 << 30;
  for (int k = 255; k >= 0; --k) {
    const uint16_t e = palette[static_cast<std::size_t>(k)];
    const int dr = int(red_of(colour)) - int(red_of(e)),
              dg = int(green_of(colour)) - int(green_of(e)),
              db = int(blue_of(colour)) - int(blue_of(e));
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best = k;
      best_distance = distance;
    }
  }
  return found[colour] = palette[static_cast<std::size_t>(best)];
}

enum class Form {
  exact_palette,  // 256 colours, an optimised palette holding every colour
  fixed,          // 256 colours, the 3-3-2 palette: each channel's low bits cleared
  os2,            // 256 colours, the OS/2 palette: the nearest entry
  direct_32k,
  direct_64k,
};

Rgb shown_colour(Form form, uint16_t c) {
  switch (form) {
    case Form::exact_palette:
      return through_dac(c);
    case Form::fixed:
      return through_dac(colour_of(red_of(c) & 0x1C, green_of(c) & 0x1C, blue_of(c) & 0x18));
    case Form::os2:
      return through_dac(nearest_os2(c));
    case Form::direct_32k:
      return as_32k(c);
    case Form::direct_64k:
      break;
  }
  return as_64k(c);
}

// The colour of the cleared screen: black, or palette entry 0. An optimised
// palette of 256 colours or fewer holds the set's colours in ascending order;
// a picture's own palette of 16 entries, or of 256 as the only file, is
// taken whole in place of the colours it uses.
Rgb cleared_colour(Form form, const pic_encoder::DecodedPicture& picture) {
  switch (form) {
    case Form::exact_palette: {
      const bool own = !picture.header.palette.empty() &&
                       (picture.header.depth == 4 || picture.header.depth == 8);
      const std::vector<uint16_t>& used = own ? picture.header.palette : picture.colours;
      return through_dac(*std::min_element(used.begin(), used.end()));
    }
    case Form::fixed:
      return through_dac(fixed_palette()[0]);
    case Form::os2:
      return through_dac(os2_palette()[0]);
    case Form::direct_32k:
    case Form::direct_64k:
      break;
  }
  return black;
}

struct ExactCase {
  std::string card;
  std::string file;
  std::string options;
  int width, height;  // of the screen
  Form form;
};

// At 1:1 a picture stands centred (an ID-15 picture at its own column) on
// the cleared screen.
const ExactCase exact_cases[] = {
    {"svga", "plasma", "-C3", 640, 480, Form::direct_32k},
    {"svga", "gradient", "-C3 -M2", 800, 600, Form::direct_32k},
    {"svga", "gradient", "-C4 -M3", 1024, 768, Form::direct_64k},
    {"svga", "wheel", "-C4", 640, 480, Form::direct_64k},
    {"svga", "fractal", "-C0", 640, 480, Form::exact_palette},
    {"svga", "plasma", "-C0", 640, 480, Form::exact_palette},
    {"svga", "wheel", "-C0", 640, 480, Form::exact_palette},
    {"svga", "hills", "-C0", 640, 480, Form::exact_palette},
    // A palette holding every colour: no dither offsets, no error to carry.
    {"svga", "plasma", "-C1", 640, 480, Form::exact_palette},
    {"svga", "fractal", "-C2", 640, 480, Form::exact_palette},
    // Pixels through the BIOS instead of the window.
    {"svga", "plasma", "-C0 -B -V257", 640, 480, Form::exact_palette},
    {"svga", "gradient", "-C0 -O0 -M2", 800, 600, Form::fixed},
    {"svga", "gradient", "-C0 -O2 -M2", 800, 600, Form::os2},
    // The awkward cards: lines padded to 2048 bytes; window B moved in 4 KiB
    // steps; every field position reported as 0; no 64K modes, so C4 gets 32K.
    {"padded", "gradient", "-C4 -M2", 800, 600, Form::direct_64k},
    {"window-b", "gradient", "-C4 -M3", 1024, 768, Form::direct_64k},
    {"window-b", "plasma", "-C0 -M3", 1024, 768, Form::exact_palette},
    {"zero-fields", "gradient", "-C4", 640, 480, Form::direct_64k},
    {"no64k", "gradient", "-C4 -M2", 800, 600, Form::direct_32k},
};

void PrintTo(const ExactCase& c, std::ostream* out) {
  *out << c.card << ": " << c.file << " " << c.options;
}

class ExactColours : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactColours, AtOneToOne) {
  const ExactCase& c = GetParam();
  test_support::TempDir dir;
  const Shown shown =
      show(examples(), dir.path(), c.card, c.options + " -X1:1 -Y1:1 " + c.file + ".pic");
  ASSERT_EQ(shown.result.status, 0) << shown.result.output;

  const auto picture =
      pic_encoder::read_pic(test_support::read_file(examples() / (c.file + ".pic")));
  const int width = picture.header.width, height = picture.header.height;
  const int left = picture.header.id == 15 ? picture.header.position_x : (c.width - width) / 2;
  Image expected = filled(c.width, c.height, cleared_colour(c.form, picture));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      set_pixel(expected, left + x, y,
                shown_colour(c.form, picture.colours[std::size_t(y) * width + x]));
  EXPECT_TRUE(same_image(expected, shown.snapshot(c.file + ".png")));
}

INSTANTIATE_TEST_SUITE_P(Cards, ExactColours, ::testing::ValuesIn(exact_cases),
                         [](const ::testing::TestParamInfo<ExactCase>& run) {
                           return std::to_string(run.index) + "_" + run.param.file;
                         });

// A 512 x 480 picture whose red and blue change from column to column and
// whose green changes from line to line; never black.
uint16_t stripes_red(int x) { return x % 2 ? 30 : 2; }
uint16_t stripes_green(int y) { return y % 2 ? 31 : 8; }
uint16_t stripes_blue(int x) { return static_cast<uint16_t>(x % 32); }

Image stripes() {
  Image image{512, 480, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (const unsigned v : {stripes_red(x), stripes_green(y), stripes_blue(x)})
        image.rgb.push_back(static_cast<uint8_t>(v << 3));
  return image;
}

// The mean of `f` over the `span` units starting at unit `first`, a source
// item being `item` units long; truncated.
unsigned area_mean(uint16_t (*f)(int), int first, int span, int item) {
  unsigned sum = 0;
  for (int u = first; u < first + span; ++u) sum += f(u / item);
  return sum / static_cast<unsigned>(span);
}

TEST(ShownPicture, FifteenBitPictureMagnifiedFiveFourthsByFifteenSixteenths) {
  test_support::TempDir dir;
  dir.write("stripes.pic", pic_encoder::encode_picture(stripes(), {}).bytes);
  const Shown blended = show(dir.path(), dir.path() / "aa", "svga", "stripes.pic");
  const Shown stepped = show(dir.path(), dir.path() / "plain", "svga", "-A stripes.pic");
  ASSERT_EQ(blended.result.status, 0) << blended.result.output;
  ASSERT_EQ(stepped.result.status, 0) << stepped.result.output;
  const Image aa = blended.snapshot("stripes.png"), plain = stepped.snapshot("stripes.png");

  // 640 x 450 from the top left, black below. A screen pixel is 4 units
  // wide over picture pixels of 5, a screen line 16 units over lines of 15:
  // blended, each channel is the mean over the units the screen pixel covers.
  Image expected = filled(640, 480, black);
  for (int j = 0; j < 450; ++j)
    for (int k = 0; k < 640; ++k)
      set_pixel(expected, k, j,
                as_64k(colour_of(area_mean(stripes_red, 4 * k, 4, 5),
                                 area_mean(stripes_green, 16 * j, 16, 15),
                                 area_mean(stripes_blue, 4 * k, 4, 5))));
  EXPECT_TRUE(same_image(expected, aa));

  // Without A each screen pixel is one of the picture pixels it covers.
  auto covered = [](int k, int j, Rgb shown_rgb) {
    if (j >= 450) return shown_rgb == black;
    for (int y = 16 * j / 15; y <= (16 * j + 15) / 15; ++y)
      for (int x = 4 * k / 5; x <= (4 * k + 3) / 5; ++x)
        if (shown_rgb == as_64k(colour_of(stripes_red(x), stripes_green(y), stripes_blue(x))))
          return true;
    return false;
  };
  ASSERT_EQ(plain.width, 640);
  ASSERT_EQ(plain.height, 480);
  for (int j = 0; j < 480; ++j)
    for (int k = 0; k < 640; ++k) ASSERT_TRUE(covered(k, j, pixel(plain, k, j))) << k << ", " << j;
  EXPECT_NE(aa.rgb, plain.rgb);
}

TEST(ShownPicture, SecondFileIsDrawnBelowTheFirst) {
  test_support::TempDir dir;
  const Shown pair = show(examples(), dir.path() / "pair", "svga", "pair_top.pic pair_bottom.pic");
  // Two files halve the automatic ratios: 5/8 by 15/32, each half 400 x 112.
  // Alone at those ratios, each half must look the same as in the pair.
  const Shown top = show(examples(), dir.path() / "top", "svga", "-X5:8 -Y15:32 pair_top.pic");
  const Shown bottom =
      show(examples(), dir.path() / "bottom", "svga", "-X5:8 -Y15:32 pair_bottom.pic");
  for (const Shown* run : {&pair, &top, &bottom})
    ASSERT_EQ(run->result.status, 0) << run->result.output;
  EXPECT_EQ(pair.result.output, banner);
  ASSERT_EQ(pair.snapshot_names(), std::vector<std::string>{"pair_top.png"});

  const Image top_alone = top.snapshot("pair_top.png");
  const Image bottom_alone = bottom.snapshot("pair_bottom.png");
  Image expected = filled(640, 480, black);
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 640; ++x) {
      set_pixel(expected, x, y, pixel(top_alone, x, y));
      set_pixel(expected, x, y + 112, pixel(bottom_alone, x, y));
    }
  EXPECT_TRUE(same_image(expected, pair.snapshot("pair_top.png")));
  for (const Image* alone : {&top_alone, &bottom_alone}) {
    Image half = *alone;
    std::fill(half.rgb.begin(), half.rgb.begin() + 112 * 640 * 3, 0);
    EXPECT_TRUE(same_image(filled(640, 480, black), half)) << "nothing below line 112";
    EXPECT_GT(colours_of(*alone).size(), 50u);
  }
}

}  // namespace
