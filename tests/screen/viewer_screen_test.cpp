// The whole viewer on the emulated card: the mode it selects, the field
// positions it packs with and the lines it writes must meet on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/fixtures.h"
#include "encoder/encoder.h"
#include "platform/host_hooks.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace {

// A 100 x 60 picture whose every pixel differs from its neighbours.
pic_encoder::EncodedPicture gradient() {
  pic_encoder::Image image;
  image.width = 100;
  image.height = 60;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      image.rgb.push_back(static_cast<uint8_t>(x * 2));
      image.rgb.push_back(static_cast<uint8_t>(y * 4));
      image.rgb.push_back(static_cast<uint8_t>((x + y) * 8));
    }
  return pic_encoder::encode_picture(image, {});
}

// A 5-bit colour as a 5:6:5 screen pixel: red at 11, green at 6, blue at 0.
uint16_t five_six_five(uint16_t colour) {
  const unsigned green = colour >> 10 & 31, red = colour >> 5 & 31, blue = colour & 31;
  return static_cast<uint16_t>(red << 11 | green << 6 | blue);
}

TEST(ViewerScreen, DrawsThePictureCentredInTheSelectedMode) {
  struct Card {
    const char* name;
    int bytes_per_line;
  };
  // The zero-fields card reports every position as 0 and 6-bit green: the
  // viewer must still pack 5:6:5.
  for (const Card& card : {Card{"svga", 1280}, Card{"zero-fields", 1280}, Card{"padded", 2048},
                           Card{"window-b", 1280}}) {
    SCOPED_TRACE(card.name);
    test_support::TempDir dir;
    test_pictures::WorkingFolder here(dir.path());
    const pic_encoder::EncodedPicture picture = gradient();
    dir.write("grad.pic", picture.bytes);

    test_support::TestMachine machine(platform::find_card_profile(card.name));
    std::vector<uint8_t> screen;
    platform::HostHooks hooks = platform::host_hooks();
    hooks.screen_complete = [&, previous = hooks.screen_complete](const std::string& first) {
      previous(first);
      screen.assign(platform::video_memory(),
                    platform::video_memory() + platform::video_memory_size);
    };
    platform::set_host_hooks(std::move(hooks));

    const platform::RunEnded end = machine.run({"-W0", "-X1:1", "-Y1:1", "grad.pic"});
    ASSERT_EQ(end.status, 0) << end.message;
    ASSERT_EQ(screen.size(), platform::video_memory_size);

    std::vector<uint8_t> expected(platform::video_memory_size, 0);
    const int margin = (640 - 100) / 2;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        const uint16_t pixel = five_six_five(picture.colours[static_cast<size_t>(y * 100 + x)]);
        const size_t at = static_cast<size_t>(y * card.bytes_per_line + (margin + x) * 2);
        expected[at] = static_cast<uint8_t>(pixel);
        expected[at + 1] = static_cast<uint8_t>(pixel >> 8);
      }
    const auto differ = std::mismatch(expected.begin(), expected.end(), screen.begin());
    EXPECT_EQ(differ.first, expected.end())
        << "first difference at byte " << (differ.first - expected.begin());
  }
}

}  // namespace
