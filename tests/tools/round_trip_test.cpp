// Encoded pictures shown by the viewer itself: run on a test machine at
// 1024 x 768 in 32K colours at 1:1, the screen must hold exactly the colours
// the encoder planned. Hand-written streams check that the encoder's mirror
// of the decoder reads them as the viewer does.
#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "tools/test_pictures.h"
#include "tools/viewer_screen.h"

namespace {

using pic_encoder::EncodeOptions;
using test_pictures::busy;
using test_pictures::truncated;

void expect_shown(const pic_encoder::EncodedPicture& encoded, const std::string& what) {
  const viewer_screen::Shown shown = viewer_screen::show(encoded.bytes);
  EXPECT_EQ(shown.status, 0) << what << ": " << shown.message;
  EXPECT_EQ(shown.colours, encoded.colours) << what;
}

TEST(RoundTrip, EveryHeaderFormShowsItsColours) {
  const auto image = busy(131, 67);  // hundreds of colours, more than the cache holds
  const struct {
    const char* name;
    EncodeOptions options;
  } forms[] = {
      {"type 0 depth 15", {}},
      {"mode 3 depth 15", {.mode = 3}},
      {"type 0 depth 16", {.depth = 16}},
      {"depth 16, ID low bits 1", {.id = 9, .depth = 16}},
      {"depth 16, ID low bits 3", {.id = 3, .depth = 16}},
      {"depth 16, ID low bits 6", {.id = 6, .depth = 16}},
      {"depth 24", {.mode = 1, .depth = 24}},
      {"ID 15 depth 15 at 300", {.id = 15, .depth = 15, .position_x = 300}},
      {"ID 15 depth 16 at 0", {.id = 15, .depth = 16}},
      {"type 0 palette depth 1", {.depth = 1}},
      {"type 0 palette depth 4", {.depth = 4}},
      {"type 0 palette depth 8", {.depth = 8}},
      {"ID 15 palette depth 8, 5-bit", {.id = 15, .depth = 8, .position_x = 17}},
      {"ID 15 palette depth 4, 8-bit", {.id = 15, .depth = 4, .component_bits = 8}},
      {"ID 15 palette depth 3, 3-bit", {.id = 15, .depth = 3, .component_bits = 3}},
      {"comment", {.comment = "/MM/XSS/:made by the test"}},
  };
  for (const auto& form : forms) {
    const auto encoded = pic_encoder::encode_picture(image, form.options);
    expect_shown(encoded, form.name);
    if (form.options.depth >= 15) {
      EXPECT_EQ(encoded.colours, truncated(image)) << form.name;
    }
  }
}

TEST(RoundTrip, LongChainsAndCacheHits) {
  expect_shown(pic_encoder::encode_picture(test_pictures::stripes(700, 512), {}), "stripes");
  const auto checks = test_pictures::draw(
      200, 100, [](int x, int y) { return uint32_t((x + 3 * y) % 200) * 0x010305u; });
  expect_shown(pic_encoder::encode_picture(checks, {}), "200 colours in turn");
}

TEST(RoundTrip, OddAndLargestSizes) {
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {2, 512}, {768, 2}, {767, 511}, {768, 512}}) {
    const auto image = busy(w, h);
    const auto encoded = pic_encoder::encode_picture(image, {});
    expect_shown(encoded, std::to_string(w) + " x " + std::to_string(h));
    EXPECT_EQ(encoded.colours, truncated(image));
  }
}

}  // namespace
