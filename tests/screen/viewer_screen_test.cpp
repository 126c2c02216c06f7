// The whole viewer on the emulated card: the mode it selects, the field
// positions it packs with and the lines it writes must meet on the screen.
#include <gtest/gtest.h>

#include <algorithm>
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
    hooks.screen_complete = [&, previous =
                                    hooks.screen_complete](const std::vector<std::string>& files) {
      previous(files);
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

TEST(ViewerScreen, PictureOwnPositionDoubledByXssStaysInsideItsScreenLines) {
  // On a 1024-wide screen "XSS" doubles a picture's own position with a 16-bit
  // wrap: far right, just left of column 0, or far left. The 40 x 10 white
  // picture is scaled 3/2 both ways, to 60 x 15.
  struct Case {
    uint16_t position;
    int margin;  // after the doubling
  };
  const Case cases[] = {{0x4100, -32256}, {0x7FFF, -2}, {0x3FF0, 32736}, {490, 980}, {2, 4}};
  pic_encoder::Image image;
  image.width = 40;
  image.height = 10;
  image.rgb.assign(40 * 10 * 3, 255);
  for (const Case& c : cases) {
    // 64K colours, and 256 with the fixed palette: white is 0xFFDF or index 255,
    // no byte of either is 0.
    for (const char* colours : {"-C4", "-C0O0"}) {
      SCOPED_TRACE(testing::Message() << "position " << c.position << " " << colours);
      test_support::TempDir dir;
      test_pictures::WorkingFolder here(dir.path());
      pic_encoder::EncodeOptions options;
      options.comment = "/MM/XSS/:x";
      options.id = 15;
      options.position_x = c.position;
      dir.write("far.pic", pic_encoder::encode_picture(image, options).bytes);

      test_support::TestMachine machine;
      std::vector<uint8_t> screen;
      platform::HostHooks hooks = platform::host_hooks();
      hooks.screen_complete =
          [&, previous = hooks.screen_complete](const std::vector<std::string>& files) {
            previous(files);
            screen.assign(platform::video_memory(),
                          platform::video_memory() + platform::video_memory_size);
          };
      platform::set_host_hooks(std::move(hooks));
      const platform::RunEnded end = machine.run({"-W0", "-M3", colours, "far.pic"});
      ASSERT_EQ(end.status, 0) << end.message;
      ASSERT_EQ(screen.size(), platform::video_memory_size);

      const int pixel_bytes = colours[2] == '4' ? 2 : 1;
      const int bytes_per_line = 1024 * pixel_bytes;
      const int left = std::max(c.margin, 0), right = std::min(c.margin + 60, 1024);
      int inside = 0, outside = 0;
      for (size_t at = 0; at < screen.size(); ++at) {
        if (screen[at] == 0) continue;
        const int row = static_cast<int>(at / bytes_per_line);
        const int column = static_cast<int>(at % bytes_per_line) / pixel_bytes;
        (row < 15 && column >= left && column < right ? inside : outside) += 1;
      }
      EXPECT_EQ(outside, 0);
      EXPECT_EQ(inside, 15 * std::max(right - left, 0) * pixel_bytes);
    }
  }
}

}  // namespace
