// What the terminal back end writes, read from the master side of a
// pseudo-terminal that stands in for standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "host/display_modules.h"
#include "host/terminal_restore.h"
#include "platform/video.h"

namespace {

using namespace std::chrono_literals;

platform::Frame flat_frame(uint8_t r, uint8_t g, uint8_t b) {
  platform::Frame frame;
  frame.width = 64;
  frame.height = 48;
  frame.pitch = frame.width * 3;
  for (int i = 0; i < frame.width * frame.height; ++i) frame.rgb.insert(frame.rgb.end(), {r, g, b});
  return frame;
}

// Standard output on a pseudo-terminal of 80 x 24 cells, standard input on
// /dev/null, for as long as the test runs. Nothing may be asserted while
// they are swapped (gtest would print into the pseudo-terminal).
class TerminalOutput : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
    reader_ = std::thread([this] {
      char bytes[4096];
      pollfd ready{master_, POLLIN, 0};
      while (!stop_) {
        if (poll(&ready, 1, 10) <= 0) continue;
        const ssize_t got = read(master_, bytes, sizeof bytes);
        if (got <= 0) continue;
        std::lock_guard<std::mutex> hold(lock_);
        written_.append(bytes, static_cast<std::size_t>(got));
      }
    });
    std::fflush(stdout);
    saved_out_ = dup(STDOUT_FILENO);
    saved_in_ = dup(STDIN_FILENO);
    dup2(terminal, STDOUT_FILENO);
    close(terminal);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  void TearDown() override {
    give_back();
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    host::reset_terminal_restore();
  }
  void give_back() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_in_, STDIN_FILENO);
    close(saved_out_);
    close(saved_in_);
    saved_out_ = saved_in_ = -1;
  }
  // What was written since the last call, once the terminal has it all.
  std::string taken() {
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> hold(lock_);
    std::string out;
    out.swap(written_);
    return out;
  }

  int master_ = -1;
  int saved_out_ = -1, saved_in_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string written_;
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(TerminalOutput, DrawsNewFramesOnlyAtItsPaceAndSwitchesScreensWithTheMode) {
  const auto red = flat_frame(255, 0, 0), blue = flat_frame(0, 0, 255),
             yellow = flat_frame(255, 255, 0);
  auto take = [this] { return taken(); };
  std::string error;
  auto display =
      host::make_terminal_display(host::TerminalOutput::symbols, host::Aspect::crt, error);
  std::string first, same, changed, before_wait, text, again, restored;
  if (display) {
    display->present(red);
    first = take();
    std::this_thread::sleep_for(200ms);
    display->present(red);
    same = take();
    // A new frame, as soon as the pace allows it, and right after it another:
    // that one waits for its turn, which a wait for a key gives at once.
    for (int turn = 0; turn < 50 && changed.empty(); ++turn) {
      display->present(blue);
      display->present(yellow);
      changed = take();
    }
    display->pump_keys(true);  // standard input is /dev/null: no wait in fact
    before_wait = take();
    display->show_text();
    text = take();
    display->present(yellow);  // the very frame shown before the text
    display->pump_keys(true);
    again = take();
    display->restore();
    restored = take();
  }
  give_back();
  ASSERT_NE(display, nullptr) << error;

  const std::string alternate = "\x1b[?1049h", normal = "\x1b[?1049l";
  EXPECT_TRUE(has(first, alternate)) << "graphics go to the alternate screen";
  EXPECT_TRUE(has(first, "8;2;255;0;0m")) << "in truecolour";
  EXPECT_EQ(same, "") << "an unchanged frame is not drawn again";
  EXPECT_TRUE(has(changed, "8;2;0;0;255m"));
  EXPECT_FALSE(has(changed, alternate));
  EXPECT_FALSE(has(changed, "8;2;255;255;0m")) << "drawn again within a 60th of a second";
  EXPECT_TRUE(has(before_wait, "8;2;255;255;0m")) << "the latest frame is shown before a wait";
  EXPECT_TRUE(has(text, normal)) << "a text mode brings back the normal screen";
  EXPECT_TRUE(has(text, "\x1b[?25h")) << "and the cursor";
  EXPECT_TRUE(has(again, alternate)) << "the next graphics frame is drawn whatever it holds";
  EXPECT_TRUE(has(again, "8;2;255;255;0m"));
  EXPECT_TRUE(has(restored, normal));
}

}  // namespace
