// The host's own settings, apart from the viewer's options: TAVLO_DISPLAY
// chooses the display back end, TAVLO_CARD the emulated card's profile,
// TAVLO_ASPECT the shape the window and the terminal give the screen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/display.h"
#include "platform/video.h"

namespace host {

enum class DisplayKind { automatic, window, terminal, png, none };

// TAVLO_TERMINAL: what the terminal back end draws with; automatic detects
// what the terminal understands.
enum class TerminalOutput { automatic, symbols, sixels, kitty, iterm2 };

// TAVLO_ASPECT: crt shows every mode at 4:3, as a monitor of the time did (a
// 200-line mode's pixels 1.2 times as tall as wide); square gives every
// pixel a square.
enum class Aspect { crt, square };

// The shape, in square pixels, a width x height screen is shown at.
struct ShownSize {
  int width = 0;
  int height = 0;
};
ShownSize shown_size(int width, int height, Aspect aspect);

struct HostConfig {
  DisplayKind display = DisplayKind::automatic;
  std::string png_directory;  // for png:DIR
  TerminalOutput terminal_output = TerminalOutput::automatic;
  Aspect aspect = Aspect::crt;
  const platform::CardProfile* card = nullptr;
};

// Reads the environment. On a bad value: nullopt, and error holds one line
// naming the valid values.
std::optional<HostConfig> read_host_config(std::string& error);

// Opens the chosen back end (auto tries window, then terminal, then none).
// nullptr with one line in error when it cannot be opened.
std::unique_ptr<Display> open_display(const HostConfig& config, std::string& error);

// The headless back ends; the window and terminal are modules (display_modules.h).
std::unique_ptr<Display> make_none_display();
std::unique_ptr<Display> make_png_display(const std::string& directory, std::string& error);

// The video drivers a window is opened with: SDL_VIDEODRIVER when it is set,
// else those of the display servers the environment names ("x11" for DISPLAY,
// "wayland" for WAYLAND_DISPLAY, or both); "" when there is none.
std::string window_video_drivers();

// Installs the platform hooks that connect the emulated PC to this display
// (presenting, keys, real clock, console, screen complete).
void connect_display(Display& display);

}  // namespace host
