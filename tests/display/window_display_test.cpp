// The window back end, end to end: the built viewer under its own X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using namespace display_harness;

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{};

// A 256-colour mode's palette gives the quadrants' colours a shade darker.
bool near(const Rgb& a, const Rgb& b) {
  auto close = [](int x, int y) { return x - y <= 8 && y - x <= 8; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// The picture's left and right edges on a row of a screenshot: the first and
// the last pixel that is not black.
std::pair<int, int> picture_columns(const Image& shot, int y) {
  int left = 0, right = shot.width - 1;
  while (left < shot.width && shot.at(left, y) == black) ++left;
  while (right >= 0 && shot.at(right, y) == black) --right;
  return {left, right};
}

// Whether the picture is as wide as 4:3 allows in the shot's height, centred.
bool fills_at_four_by_three(const Image& shot) {
  const int width = std::min(shot.width, shot.height * 4 / 3);
  const auto [left, right] = picture_columns(shot, shot.height / 2);
  return std::abs(left - (shot.width - width) / 2) <= 1 && std::abs(right - left + 1 - width) <= 1;
}

class WindowDisplay : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    server_ = std::make_unique<XServer>();
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    dir_.write("quads.pic", quadrant_picture());
    dir_.write("small.pic", quadrant_picture(320, 200));
  }

  // The viewer showing the picture at 1:1 in 32K colours, waiting for a key.
  std::unique_ptr<Child> start_viewer(const std::vector<std::string>& files = {"quads.pic"}) {
    std::vector<std::string> words{"-C3"};
    words.insert(words.end(), files.begin(), files.end());
    return start(words);
  }

  // The 320 x 200 picture at 1:1 on the 320 x 200 screen, waiting for a key.
  std::unique_ptr<Child> start_small(const std::string& aspect = "") {
    return start({"-M0", "small.pic"}, aspect);
  }

  std::unique_ptr<Child> start(const std::vector<std::string>& words,
                               const std::string& aspect = "") {
    std::vector<std::string> command{TAVLO_BINARY, "-W", "-X1:1", "-Y1:1"};
    command.insert(command.end(), words.begin(), words.end());
    return std::make_unique<Child>(command,
                                   std::map<std::string, std::string>{
                                       {"DISPLAY", server_->display()},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"SDL_VIDEODRIVER", ""},
                                       {"TAVLO_DISPLAY", "window"},
                                       {"TAVLO_ASPECT", aspect},
                                       {"ASAN_OPTIONS", sanitizer_options_for_display_servers()}},
                                   dir_.path(), dir_.path() / "output.txt");
  }

  // The window once the finished picture shows in it (its title names the set).
  unsigned long shown_window(Image& shot, const std::string& file = "quads.pic") {
    unsigned long window = 0;
    eventually([&] {
      window = server_->find_window("Tavlo - " + file);
      if (window == 0) return false;
      shot = take(window, "window.png");
      return near(shot.at(shot.width - 1, shot.height - 1), white);
    });
    return window;
  }

  Image take(unsigned long window, const std::string& name) const {
    return server_->screenshot(window, dir_.path() / name);
  }

  void press(unsigned long window, const std::string& key) const {
    server_->run("xdotool key --window " + std::to_string(window) + " " + key);
  }

  // The window's screenshot once it has the size and the 4:3 picture has
  // been drawn for it (the window draws at its next look at the events), or
  // the last one taken.
  Image shot_at_size(unsigned long window, int width, int height, const std::string& name) const {
    Image shot;
    eventually([&] {
      shot = take(window, name);
      return shot.width == width && shot.height == height && fills_at_four_by_three(shot);
    });
    return shot;
  }

  // What a run of the small picture writes when a space ends its wait.
  std::string output_of_a_plain_run() {
    const auto viewer = start_small();
    Image shot;
    const unsigned long window = shown_window(shot, "small.pic");
    EXPECT_NE(window, 0u) << output();
    press(window, "space");
    EXPECT_EQ(viewer->wait(), 0) << output();
    return output();
  }

  std::string output() const {
    std::ifstream in(dir_.path() / "output.txt");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::unique_ptr<XServer> server_;
  test_support::TempDir dir_;
};

TEST_F(WindowDisplay, ShowsTheFrameMagnifiedByTheLargestWholeFactorAndAKeyEndsTheWait) {
  const auto viewer = start_viewer();
  Image shot;
  const unsigned long window = shown_window(shot);
  ASSERT_NE(window, 0u) << "no window with the finished picture; output:\n" << output();

  // 640 x 480 (4:3 already, so as with square pixels) on a 1680 x 1050 desktop: twice the
  // size (three times would not fit).
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 960);
  // Every picture pixel is a 2 x 2 block: the quadrants meet exactly at 640 and 480.
  const struct {
    int x, y;
    Rgb colour;
  } probes[] = {{0, 0, red},     {639, 479, red},   {640, 0, green},   {1279, 479, green},
                {0, 480, blue},  {639, 959, blue},  {640, 480, white}, {1279, 959, white},
                {320, 240, red}, {960, 240, green}, {320, 720, blue},  {960, 720, white}};
  for (const auto& probe : probes)
    EXPECT_EQ(shot.at(probe.x, probe.y), probe.colour)
        << "at " << probe.x << "," << probe.y << ": " << describe(shot.at(probe.x, probe.y));

  server_->run("xdotool key --window " + std::to_string(window) + " space");
  EXPECT_EQ(viewer->wait(), 0) << output();
  EXPECT_EQ(output().find("break"), std::string::npos);
}

TEST_F(WindowDisplay, TheCloseButtonActsAsEscAndEndsTheRunWithBreak) {
  const auto viewer = start_viewer();
  Image shot;
  const unsigned long window = shown_window(shot);
  ASSERT_NE(window, 0u) << output();
  ASSERT_TRUE(server_->send_close(window));
  EXPECT_EQ(viewer->wait(), 1) << output();
  EXPECT_NE(output().find("\nbreak\n"), std::string::npos) << output();
}

TEST_F(WindowDisplay, TheTitleNamesEveryFileOfTheSet) {
  dir_.write("below.pic", quadrant_picture());
  const auto viewer = start_viewer({"quads.pic", "below.pic"});
  unsigned long window = 0;
  eventually([&] { return (window = server_->find_window("Tavlo - quads.pic, below.pic")) != 0; });
  EXPECT_NE(window, 0u) << output();
  if (window != 0) server_->run("xdotool key --window " + std::to_string(window) + " space");
  EXPECT_EQ(viewer->wait(), 0) << output();
}

// Keys without an ASCII code (arrows) are ordinary keys; only ESC breaks.
class WindowKeys : public WindowDisplay,
                   public testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(WindowKeys, EndTheWaitOrBreak) {
  const auto [key, status] = GetParam();
  const auto viewer = start_viewer();
  Image shot;
  const unsigned long window = shown_window(shot);
  ASSERT_NE(window, 0u) << output();
  server_->run("xdotool key --window " + std::to_string(window) + " " + key);
  EXPECT_EQ(viewer->wait(), status) << output();
  EXPECT_EQ(output().find("\nbreak\n") != std::string::npos, status == 1) << output();
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowKeys,
                         testing::Values(std::pair{"Up", 0}, std::pair{"F1", 0},
                                         std::pair{"Escape", 1}));

// Whether the quadrants fill the rectangle at x, y of width x height: each in
// its place and colour, away from where they meet.
void expect_quadrants(const Image& shot, int x, int y, int width, int height) {
  const struct {
    int across, down;  // quarters of the width and the height
    Rgb colour;
  } probes[] = {{1, 1, red}, {3, 1, green}, {1, 3, blue}, {3, 3, white}};
  for (const auto& probe : probes) {
    const int px = x + width * probe.across / 4, py = y + height * probe.down / 4;
    EXPECT_TRUE(near(shot.at(px, py), probe.colour))
        << "at " << px << "," << py << ": " << describe(shot.at(px, py));
  }
}

// A 200-line screen as a monitor showed it: 4:3, each pixel 1.2 times as tall
// as wide, at the largest whole factor of 320 x 240 that the desktop holds
// (4 on 1680 x 1050). Every pixel stays a sharp block: along a column, only
// the one screen row where two picture rows meet is a blend.
TEST_F(WindowDisplay, ShowsA200LineScreenAtFourByThreeWithSharpPixels) {
  const auto viewer = start_small();
  Image shot;
  const unsigned long window = shown_window(shot, "small.pic");
  ASSERT_NE(window, 0u) << output();
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 960);
  EXPECT_EQ(shot.width * 3, shot.height * 4);
  expect_quadrants(shot, 0, 0, shot.width, shot.height);
  int blended = 0;
  for (int y = 0; y < shot.height; ++y)
    if (!near(shot.at(160, y), red) && !near(shot.at(160, y), blue)) ++blended;
  EXPECT_LE(blended, 1);
  EXPECT_TRUE(near(shot.at(160, 478), red));
  EXPECT_TRUE(near(shot.at(160, 481), blue));
  // Across, the factor is whole: the quadrants meet exactly.
  EXPECT_TRUE(near(shot.at(639, 100), red));
  EXPECT_TRUE(near(shot.at(640, 100), green));
  press(window, "space");
  EXPECT_EQ(viewer->wait(), 0) << output();
}

TEST_F(WindowDisplay, SquareAspectKeepsTheFramesOwnShape) {
  const auto viewer = start_small("square");
  Image shot;
  const unsigned long window = shown_window(shot, "small.pic");
  ASSERT_NE(window, 0u) << output();
  EXPECT_EQ(shot.width, 1600);  // 320 x 200 five times
  EXPECT_EQ(shot.height, 1000);
  expect_quadrants(shot, 0, 0, shot.width, shot.height);
  press(window, "space");
  EXPECT_EQ(viewer->wait(), 0) << output();
}

// Resized by the window manager, the picture fills the new size at its
// shape, centred between black bars.
TEST_F(WindowDisplay, AResizedWindowIsFilledAtThePicturesShape) {
  if (!have_tool("openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(server_->start_window_manager()) << "openbox did not start";
  const auto viewer = start_small();
  Image shot;
  const unsigned long window = shown_window(shot, "small.pic");
  ASSERT_NE(window, 0u) << output();
  server_->run("xdotool windowsize " + std::to_string(window) + " 1000 500");
  shot = shot_at_size(window, 1000, 500, "resized.png");
  ASSERT_EQ(shot.width, 1000);
  ASSERT_EQ(shot.height, 500);
  const auto [left, right] = picture_columns(shot, 250);
  EXPECT_NEAR(right - left + 1, 667, 1);  // 500 lines at 4:3
  EXPECT_NEAR(left, 166, 1);
  EXPECT_TRUE(picture_columns(shot, 0) == picture_columns(shot, 499));  // fills the height
  expect_quadrants(shot, left, 0, right - left + 1, 500);
  press(window, "space");
  EXPECT_EQ(viewer->wait(), 0) << output();
}

// F11 and Alt+Enter each make the window full screen and back; the picture
// fills the screen at 4:3 with bars beside it. Neither key reaches the
// viewer: its wait goes on, and the run writes what a run without them does.
TEST_F(WindowDisplay, F11AndAltEnterToggleFullScreenAndAreNotTheViewersKeys) {
  if (!have_tool("openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(server_->start_window_manager()) << "openbox did not start";
  const std::string plain = output_of_a_plain_run();
  const auto viewer = start_small();
  Image shot;
  const unsigned long window = shown_window(shot, "small.pic");
  ASSERT_NE(window, 0u) << output();
  for (const char* key : {"F11", "alt+Return"}) {
    SCOPED_TRACE(key);
    press(window, key);
    EXPECT_TRUE(fills_at_four_by_three(
        shot_at_size(window, XServer::screen_width, XServer::screen_height, "full-window.png")));
    const Image screen = take(0, std::string("full-screen-") + key + ".png");
    ASSERT_EQ(screen.width, XServer::screen_width);
    const auto [left, right] = picture_columns(screen, XServer::screen_height / 2);
    EXPECT_NEAR(left, 140, 1);  // 1400 x 1050 in the middle of 1680 x 1050
    EXPECT_NEAR(right, 1539, 1);
    expect_quadrants(screen, 140, 0, 1400, 1050);
    press(window, key);
    shot = shot_at_size(window, 1280, 960, "back.png");
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 960);
    expect_quadrants(shot, 0, 0, 1280, 960);
  }
  EXPECT_FALSE(viewer->wait(300ms)) << "a window key ended the viewer's wait";
  press(window, "space");
  EXPECT_EQ(viewer->wait(), 0) << output();
  EXPECT_EQ(output(), plain);
}

// With no window manager to grant it, full screen is refused: the window and
// its picture stay as they were, and the viewer hears of nothing.
TEST_F(WindowDisplay, RefusedFullScreenLeavesTheWindowAsItWas) {
  const std::string plain = output_of_a_plain_run();
  const auto viewer = start_small();
  Image shot;
  const unsigned long window = shown_window(shot, "small.pic");
  ASSERT_NE(window, 0u) << output();
  for (const char* key : {"F11", "F11", "alt+Return"}) {
    press(window, key);
    std::this_thread::sleep_for(2300ms);  // longer than the window waits for an answer
    shot = take(window, "refused.png");
    EXPECT_EQ(shot.width, 1280) << key;
    EXPECT_EQ(shot.height, 960) << key;
    EXPECT_TRUE(fills_at_four_by_three(shot)) << key;
    expect_quadrants(shot, 0, 0, 1280, 960);
  }
  EXPECT_FALSE(viewer->wait(300ms)) << "a window key ended the viewer's wait";
  press(window, "space");
  EXPECT_EQ(viewer->wait(), 0) << output();
  EXPECT_EQ(output(), plain);
}

}  // namespace
