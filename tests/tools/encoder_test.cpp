// Whole pictures through the encoder, read back by the encoder's own mirror
// of the decoder: exact colours for every header form, chains and cache hits
// where they pay, and the pictures the encoder refuses.
#include "encoder/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "encoder/pic_reader.h"
#include "tools/test_pictures.h"

namespace {

using pic_encoder::EncodeOptions;
using pic_encoder::Image;
using test_pictures::busy;
using test_pictures::draw;
using test_pictures::truncated;

// One set of options under test. The name only labels failures, and options left out of an
// initialiser keep their defaults.
struct Form {
  const char* name;
  EncodeOptions options;
};

// None of these forms goes through a palette, so one expected result serves them all. The entry at
// 100 gives the position check a value other than the default.
std::vector<Form> direct_forms() {
  return {
      {"type 0 depth 15", {}},
      {"mode 3 depth 15", {.mode = 3}},
      {"depth 16, ID low bits 1", {.id = 1, .depth = 16}},
      {"depth 16, ID low bits 3", {.id = 11, .depth = 16}},
      {"depth 16, ID low bits 3 other than 3", {.id = 4, .depth = 16}},
      {"type 0 depth 16", {.depth = 16}},
      {"depth 24", {.depth = 24}},
      {"depth 20, red-green-blue", {.id = 3, .depth = 20}},
      {"ID 15 depth 15 at 100", {.id = 15, .depth = 15, .position_x = 100}},
      {"ID 15 depth 16", {.id = 15, .depth = 16}},
      {"comment", {.comment = "/MM/XSS/:hello"}},
  };
}

TEST(Encoder, DirectFormsDecodeToTheChannelsCutToFiveBits) {
  const Image image = busy(97, 41);
  for (const Form& form : direct_forms()) {
    const auto encoded = pic_encoder::encode_picture(image, form.options);
    const auto decoded = pic_encoder::read_pic(encoded.bytes);
    // The encoder's own account of the colours and the reader's result are checked separately, so
    // a mistake shared by both cannot pass as agreement.
    EXPECT_EQ(encoded.colours, truncated(image)) << form.name;
    EXPECT_EQ(decoded.colours, truncated(image)) << form.name;
    EXPECT_EQ(decoded.header.comment, form.options.comment) << form.name;
    EXPECT_EQ(decoded.header.position_x, form.options.position_x) << form.name;
  }
}

// x + y runs from 0 to 88, so the band index stays within 0 to 11 and the colours fit even a
// 16-entry palette. Neighbouring bands differ by 15 in the top byte, enough to stay apart after
// the cut to five bits.
TEST(Encoder, PalettesAreExactWhenTheColoursFit) {
  // 16 colours in bands and a diagonal.
  const Image image =
      draw(60, 30, [](int x, int y) { return uint32_t((x + y) / 8 % 16) * 0x0F0B07u; });
  const Form forms[] = {
      {"type 0 depth 4", {.depth = 4}},
      {"type 0 depth 8", {.depth = 8}},
      {"ID 15 depth 4", {.id = 15, .depth = 4}},
      {"ID 15 depth 8, 8-bit components", {.id = 15, .depth = 8, .component_bits = 8}},
  };
  for (const Form& form : forms) {
    const auto encoded = pic_encoder::encode_picture(image, form.options);
    EXPECT_EQ(encoded.colours, truncated(image)) << form.name;
    EXPECT_EQ(pic_encoder::read_pic(encoded.bytes).colours, truncated(image)) << form.name;
  }
}

TEST(Encoder, PalettesQuantiseManyColoursToTheirSize) {
  const Image image = busy(80, 60);
  const Form forms[] = {
      {"type 0 depth 1", {.depth = 1}},
      {"type 0 depth 4", {.depth = 4}},
      {"type 0 depth 8", {.depth = 8}},
      {"ID 15 depth 6, 12-bit components", {.id = 15, .depth = 6, .component_bits = 12}},
  };
  for (const Form& form : forms) {
    const auto encoded = pic_encoder::encode_picture(image, form.options);
    const auto decoded = pic_encoder::read_pic(encoded.bytes);
    // Depth 6, for example, gives 64 entries. The encoder may report fewer than that, but the
    // palette read back from the file always has the full size.
    const std::size_t size = std::size_t{1} << form.options.depth;
    EXPECT_LE(encoded.header.palette.size(), size) << form.name;
    EXPECT_EQ(decoded.header.palette.size(), size) << form.name;
    EXPECT_EQ(decoded.colours, encoded.colours) << form.name;
    // Each pixel must be an entry of the palette in the file. ASSERT stops at the first miss
    // instead of reporting thousands of pixels.
    for (uint16_t c : decoded.colours) {
      ASSERT_NE(std::find(decoded.header.palette.begin(), decoded.header.palette.end(), c),
                decoded.header.palette.end())
          << form.name;
    }
  }
  // A full palette is used: 8-bit gets more colours through than 4-bit.
  auto distinct = [](std::vector<uint16_t> v) {
    // std::unique drops only equal neighbours, so the values are sorted first. The vector is taken
    // by value, which leaves the caller's order alone.
    std::sort(v.begin(), v.end());
    return std::unique(v.begin(), v.end()) - v.begin();
  };
  // Sixteen is the most a 4-bit palette can give, so a count above it shows that the larger
  // palette is put to use.
  EXPECT_GT(distinct(pic_encoder::encode_picture(image, {.depth = 8}).colours), 16);
}

TEST(Encoder, NarrowPaletteComponentsShowTheirTopBits) {
  const Image image =
      draw(4, 1, [](int x, int) { return x == 0 ? 0xFFFFFFu : 0x08F010u * uint32_t(x); });
  // Four pixels of four different colours just fill the 2-bit palette, so the loss comes from the
  // 3-bit components alone.
  const auto encoded =
      pic_encoder::encode_picture(image, {.id = 15, .depth = 2, .component_bits = 3});
  const auto decoded = pic_encoder::read_pic(encoded.bytes);
  EXPECT_EQ(decoded.colours, encoded.colours);
  // The 3-bit value sits in the 5-bit channel without being scaled up: 255 is cut to 7 and stays
  // 7, not 31.
  EXPECT_EQ(decoded.colours[0], (7 << 10) | (7 << 5) | 7);  // white as three 3-bit 7s
}

TEST(Encoder, OddAndLargestSizes) {
  // 768 x 512 is the largest size accepted; one more in either direction is refused in the last
  // test. The thin sizes cover pictures of a single column or a single line.
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {1, 512}, {768, 1}, {767, 511}, {768, 512}}) {
    const Image image = busy(w, h);
    const auto decoded = pic_encoder::read_pic(pic_encoder::encode_picture(image, {}).bytes);
    EXPECT_EQ(decoded.colours, truncated(image)) << w << " x " << h;
  }
}

TEST(Encoder, ChainsCarryVerticalEdgesDownThePicture) {
  const Image image = test_pictures::stripes(240, 256);
  const auto encoded = pic_encoder::encode_picture(image, {});
  EXPECT_EQ(pic_encoder::read_pic(encoded.bytes).colours, truncated(image));
  // Without chains each line costs 24 colour changes of at least 11 bits:
  // over 8 KiB in all. Chains need a few bits per stripe and line.
  EXPECT_LT(encoded.bytes.size(), 3000u);
}

TEST(Encoder, CacheHitsStandForRepeatedColours) {
  // 300 colours (more than the cache holds) in a repeating pattern, and
  // two colours alternating on every pixel.
  const Image many =
      draw(300, 20, [](int x, int y) { return uint32_t((x * 7 + y) % 300) * 0x030507u; });
  // 7 and 300 share no factor, so a line goes through all 300 index values before one comes back.
  // Slots are overwritten on the way, and encoder and reader must agree on what each one holds.
  EXPECT_EQ(pic_encoder::read_pic(pic_encoder::encode_picture(many, {}).bytes).colours,
            truncated(many));

  const Image checks =
      draw(64, 64, [](int x, int y) { return (x + y) % 2 ? 0xFF0000u : 0x00FF00u; });
  const auto encoded = pic_encoder::encode_picture(checks, {});
  EXPECT_EQ(pic_encoder::read_pic(encoded.bytes).colours, truncated(checks));
  // 4096 colour changes: with hits about 11 bits each, new colours 19.
  EXPECT_LT(encoded.bytes.size(), 4096u * 12 / 8);
}

TEST(Encoder, RefusesWhatTheViewerCannotShowOrTheEncoderCannotWrite) {
  const Image small = busy(8, 8);
  // Entries are meant to break one rule each, so that a refusal points to that rule. The last
  // literal is split because \x1A followed directly by b would be read as one longer hex escape.
  const Form refused[] = {
      {"depth 0", {.depth = 0}},
      {"type 0 depth 9", {.depth = 9}},
      {"depth 25", {.depth = 25}},
      {"direct 8-bit", {.mode = 1, .depth = 8}},
      {"direct 12-bit", {.id = 2, .depth = 12}},
      {"ID 15 depth 12", {.id = 15, .depth = 12}},
      {"position without ID 15", {.position_x = 10}},
      {"component width without an ID-15 palette", {.depth = 4, .component_bits = 6}},
      {"component width 0", {.id = 15, .depth = 4, .component_bits = 0}},
      {"comment with 1Ah",
       {.comment = "a\x1A"
                   "b"}},
  };
  for (const Form& form : refused)
    EXPECT_THROW(pic_encoder::encode_picture(small, form.options), pic_encoder::EncodeError)
        << form.name;
  // Only one side is over its limit in each call, so the width and height checks are tested apart.
  // The default Image stands for a picture without pixels.
  EXPECT_THROW(pic_encoder::encode_picture(busy(769, 10), {}), pic_encoder::EncodeError);
  EXPECT_THROW(pic_encoder::encode_picture(busy(10, 513), {}), pic_encoder::EncodeError);
  EXPECT_THROW(pic_encoder::encode_picture(Image{}, {}), pic_encoder::EncodeError);
}

}  // namespace
