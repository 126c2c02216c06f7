// Encoded pictures shown by the viewer itself: run on a test machine at
// 1024 x 768 in 32K colours at 1:1, the screen must hold exactly the colours
// the encoder planned. Hand-written streams check that the encoder's mirror
// of the decoder reads them as the viewer does.
#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "tools/test_pictures.h"
#include "tools/viewer_screen.h"

namespace {

using test_pictures::busy;
using test_pictures::truncated;

void expect_shown(const pic_encoder::EncodedPicture& encoded, const std::string& what) {
  const viewer_screen::Shown shown = viewer_screen::show(encoded.bytes);
  EXPECT_EQ(shown.status, 0) << what << ": " << shown.message;
  EXPECT_EQ(shown.colours, encoded.colours) << what;
}

TEST(RoundTrip, EveryHeaderFormShowsItsColours) {
  const auto image = busy(131, 67);  // hundreds of colours, more than the cache holds
  for (const auto& form : test_pictures::header_forms()) {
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
