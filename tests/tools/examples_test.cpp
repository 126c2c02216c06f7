// The committed example pictures: each shown by the viewer as the encoder's
// decoder mirror reads it, and the pair as one picture on one screen.
#include <gtest/gtest.h>

#include "encoder/pic_reader.h"
#include "support/test_support.h"
#include "tools/viewer_screen.h"

namespace {

// Built from the source directory, so the tests do not depend on the directory they are started
// from.
const std::filesystem::path examples = std::filesystem::path(TAVLO_SOURCE_DIR) / "examples";

TEST(Examples, EachShowsTheColoursItHolds) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() != ".pic") continue;
    ++count;
    const auto file = test_support::read_file(entry.path());
    const auto shown = viewer_screen::show(file);
    EXPECT_EQ(shown.status, 0) << entry.path() << ": " << shown.message;
    EXPECT_EQ(shown.colours, pic_encoder::read_pic(file).colours) << entry.path();
  }
  // An empty or incomplete directory would otherwise pass, since the loop would have nothing to
  // compare. Adding or removing a .pic file means changing this number.
  EXPECT_EQ(count, 7);
}

TEST(Examples, ThePairJoinsIntoOnePicture) {
  const auto top = test_support::read_file(examples / "pair_top.pic");
  const auto bottom = test_support::read_file(examples / "pair_bottom.pic");
  const auto screen = viewer_screen::run({{"pair_top.pic", top}, {"pair_bottom.pic", bottom}});
  EXPECT_EQ(screen.status, 0) << screen.message;
  const int left = (1024 - 640) / 2;
  EXPECT_EQ(viewer_screen::colours(screen, left, 0, 640, 240), pic_encoder::read_pic(top).colours);
  EXPECT_EQ(viewer_screen::colours(screen, left, 240, 640, 240),
            pic_encoder::read_pic(bottom).colours);
}

}  // namespace
