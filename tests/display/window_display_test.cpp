// The window back end, end to end: the built viewer under its own X server.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using namespace display_harness;

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

class WindowDisplay : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    server_ = std::make_unique<XServer>();
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    dir_.write("quads.pic", quadrant_picture());
  }

  // The viewer showing the picture at 1:1 in 32K colours, waiting for a key.
  std::unique_ptr<Child> start_viewer(const std::vector<std::string>& files = {"quads.pic"}) {
    std::vector<std::string> words{TAVLO_BINARY, "-W", "-C3", "-X1:1", "-Y1:1"};
    words.insert(words.end(), files.begin(), files.end());
    return std::make_unique<Child>(words,
                                   std::map<std::string, std::string>{
                                       {"DISPLAY", server_->display()},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"SDL_VIDEODRIVER", ""},
                                       {"TAVLO_DISPLAY", "window"},
                                       {"ASAN_OPTIONS", sanitizer_options_for_display_servers()}},
                                   dir_.path(), dir_.path() / "output.txt");
  }

  // The window once the finished picture shows in it (its title names the set).
  unsigned long shown_window(Image& shot) {
    unsigned long window = 0;
    eventually([&] {
      window = server_->find_window("Tavlo - quads.pic");
      if (window == 0) return false;
      shot = server_->screenshot(window, dir_.path() / "window.png");
      return shot.at(shot.width - 1, shot.height - 1) == white;
    });
    return window;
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

  // 640 x 480 on a 1600 x 1200 desktop: twice the size (three times would not fit).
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

}  // namespace
