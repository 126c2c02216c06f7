// The host's settings (TAVLO_DISPLAY, TAVLO_TERMINAL, TAVLO_ASPECT,
// TAVLO_CARD) and the choice of the display back end.
#include "host/config.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/display_modules.h"

namespace host {

namespace {

constexpr const char* display_choices = "choose auto, window, terminal, png:DIR or none";

// The value as it can be shown on one line of a terminal.
std::string printable(const std::string& value) {
  std::string out;
  for (const char c : value) {
    // Plain char may be signed. Without the cast a byte from 0x80 up could turn negative and print
    // as eight hex digits instead of two.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      // Room for the backslash, the x, two hex digits and the terminator: byte 0x1B becomes \x1B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// An unset variable and an empty one both come back as an empty string, so the callers treat them
// alike, and a null pointer never reaches std::string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The names come from the profile list itself, so a new profile appears in the error text without
// a change here.
std::string card_choices() {
  std::string names;
  for (const platform::CardProfile& profile : platform::card_profiles())
    names += (names.empty() ? "" : ", ") + profile.name;
  return names;
}

}  // namespace

// The variables are checked in a fixed order and the first bad value ends the reading, so error
// names one variable at a time. Nothing is opened here; that is left to open_display.
std::optional<HostConfig> read_host_config(std::string& error) {
  HostConfig config;
  const std::string display = environment("TAVLO_DISPLAY");
  if (display.empty() || display == "auto") {
    config.display = DisplayKind::automatic;
  } else if (display == "window") {
    config.display = DisplayKind::window;
  } else if (display == "terminal") {
    config.display = DisplayKind::terminal;
  } else if (display == "none") {
    config.display = DisplayKind::none;
  } else if (display.size() > 4 && display.compare(0, 4, "png:") == 0) {
    // The length test above demands at least one character after the colon: "png:out" gives the
    // directory "out", while "png:" alone is reported as an unknown value.
    config.display = DisplayKind::png;
    config.png_directory = display.substr(4);
  } else {
    error = "TAVLO_DISPLAY: unknown value '" + printable(display) + "' (" + display_choices + ")";
    return std::nullopt;
  }

  // The empty name stands for an unset variable, so the default needs no separate branch. A name
  // added here must also go into the error text below, which is written out by hand.
  const struct {
    const char* name;
    TerminalOutput output;
  } outputs[] = {{"", TerminalOutput::automatic},      {"auto", TerminalOutput::automatic},
                 {"symbols", TerminalOutput::symbols}, {"sixels", TerminalOutput::sixels},
                 {"kitty", TerminalOutput::kitty},     {"iterm2", TerminalOutput::iterm2}};
  const std::string terminal = environment("TAVLO_TERMINAL");
  const auto output = std::find_if(std::begin(outputs), std::end(outputs),
                                   [&](const auto& known) { return terminal == known.name; });
  if (output == std::end(outputs)) {
    error = "TAVLO_TERMINAL: unknown value '" + printable(terminal) +
            "' (choose auto, symbols, sixels, kitty or iterm2)";
    return std::nullopt;
  }
  config.terminal_output = output->output;

  const std::string aspect = environment("TAVLO_ASPECT");
  if (aspect.empty() || aspect == "crt") {
    config.aspect = Aspect::crt;
  } else if (aspect == "square") {
    config.aspect = Aspect::square;
  } else {
    error = "TAVLO_ASPECT: unknown value '" + printable(aspect) + "' (choose crt or square)";
    return std::nullopt;
  }

  const std::string card = environment("TAVLO_CARD");
  // The pointer is borrowed from the platform's profiles; HostConfig does not own it. An unknown
  // name leaves it null, which the test below turns into an error.
  config.card =
      card.empty() ? &platform::default_card_profile() : platform::find_card_profile(card);
  if (!config.card) {
    error = "TAVLO_CARD: unknown card '" + printable(card) + "' (choose " + card_choices() + ")";
    return std::nullopt;
  }
  return config;
}

// At crt the given height is ignored and three quarters of the width is used. Adding 2 before
// dividing by 4 rounds to the nearest line, halves upwards: 320 gives 240, and 322 gives 242 for
// 241.5.
ShownSize shown_size(int width, int height, Aspect aspect) {
  if (aspect == Aspect::square) return {width, height};
  // Every mode filled the same 4:3 glass: 320 x 200 as tall as 320 x 240.
  return {width, (width * 3 + 2) / 4};
}

// A value the user set is returned unchanged, even if it is a list. Otherwise x11 goes first, so
// with both servers named the result is "x11,wayland".
std::string window_video_drivers() {
  const std::string chosen = environment("SDL_VIDEODRIVER");
  if (!chosen.empty()) return chosen;
  std::string drivers;
  if (!environment("DISPLAY").empty()) drivers = "x11";
  if (!environment("WAYLAND_DISPLAY").empty()) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

// The back ends write into reason, not error, so a failed try under automatic leaves the caller's
// error untouched and the run goes on.
std::unique_ptr<Display> open_display(const HostConfig& config, std::string& error) {
  std::string reason;
  std::unique_ptr<Display> display;
  switch (config.display) {
    case DisplayKind::automatic:
      // Each back end that cannot open simply gives way to the next; a module
      // is loaded only where its back end can be there at all.
      if (!window_video_drivers().empty() && (display = load_window_display(config.aspect, reason)))
        return display;
      // With output sent to a pipe or a file there is no terminal to draw on, so automatic skips
      // the terminal module and goes on to the headless back end.
      if (isatty(STDOUT_FILENO) &&
          (display = load_terminal_display(config.terminal_output, config.aspect, reason)))
        return display;
      return make_none_display();
    case DisplayKind::window:
      // A back end named by the user is tried without the checks automatic makes, and its failure
      // is reported instead of falling back to another.
      display = load_window_display(config.aspect, reason);
      break;
    case DisplayKind::terminal:
      display = load_terminal_display(config.terminal_output, config.aspect, reason);
      break;
    case DisplayKind::png:
      display = make_png_display(config.png_directory, reason);
      break;
    case DisplayKind::none:
      return make_none_display();
  }
  if (!display) {
    // A back end may fail without giving a reason; the message still needs one to read as a full
    // line.
    if (reason.empty()) reason = "cannot be opened";
    error = "TAVLO_DISPLAY: " + reason + " (" + display_choices + ")";
  }
  return display;
}

}  // namespace host
