// What the display tests need around the built viewer: a private X server, a
// private tmux server, the viewer started as a child with its own
// environment, screenshots, and the test picture.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace display_harness {

using namespace std::chrono_literals;

// True when the program is found on PATH.
bool have_tool(const std::string& name);

// Polls until the condition holds or the time is up.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// A picture (640 x 480 unless told) of four flat quadrants: red top left,
// green top right, blue bottom left, white bottom right (full intensities,
// so every colour mode shows them exactly).
std::vector<uint8_t> quadrant_picture(int width = 640, int height = 480);

// An RGB picture read back from the screen.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const;
};
std::string describe(const Rgb& colour);

// A child process with its own environment (on top of ours; an empty value
// removes a variable), its standard input from /dev/null and its output into
// a file.
class Child {
 public:
  Child(const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
        const std::filesystem::path& directory, const std::filesystem::path& output);
  ~Child();
  pid_t pid() const { return pid_; }
  // The exit status, or nullopt when it is still running after the limit.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Xvfb on a display number it picks itself, screen 1680 x 1050 x 24 (a
// desktop's 16:10, so a 4:3 picture in full screen has bars beside it).
class XServer {
 public:
  static constexpr int screen_width = 1680, screen_height = 1050;
  XServer();
  ~XServer();
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // Runs a command with DISPLAY set to this server; its standard output.
  std::string run(const std::string& command) const;
  // The first window whose name contains the text, or 0.
  unsigned long find_window(const std::string& name) const;
  // The window's contents (0: the whole screen), through xwd and ImageMagick.
  Image screenshot(unsigned long window, const std::filesystem::path& png_copy) const;
  // Starts openbox, a window manager that resizes windows and makes them
  // full screen as asked (without one, nothing does the latter); false when
  // it does not come up.
  bool start_window_manager();
  // A WM_DELETE_WINDOW message, as a window manager sends on the close button.
  bool send_close(unsigned long window) const;

 private:
  pid_t pid_ = -1;
  pid_t window_manager_ = -1;
  std::string display_;
};

// A tmux server on a private socket, with one session whose pane runs command.
class Tmux {
 public:
  Tmux(const std::string& command, int columns, int rows);
  ~Tmux();
  bool ok() const { return ok_; }
  std::string run(const std::string& arguments) const;  // tmux -L socket arguments
  std::string capture(bool escapes) const;              // the visible pane
  // The pid of the process the pane's shell is running now, or -1.
  pid_t pane_child() const;

 private:
  std::string socket_;
  bool ok_ = false;
};

// ASAN_OPTIONS for a viewer that talks to a display server: the X and D-Bus
// libraries that SDL loads keep allocations past their unloading, where no
// suppression can name them. The window code's own allocations are checked
// in-process, through SDL's dummy driver.
std::string sanitizer_options_for_display_servers();

// Shell quoting.
std::string quoted(const std::string& text);

}  // namespace display_harness
