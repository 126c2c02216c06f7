// The host's own settings, apart from the viewer's options: TAVLO_DISPLAY
// chooses the display back end, TAVLO_CARD the emulated card's profile.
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

struct HostConfig {
  DisplayKind display = DisplayKind::automatic;
  std::string png_directory;  // for png:DIR
  TerminalOutput terminal_output = TerminalOutput::automatic;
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
