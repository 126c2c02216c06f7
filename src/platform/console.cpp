// Console output. On DOS standard output is the text screen; here it is the
// host's standard output unless the host takes the text itself.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/host_hooks.h"

namespace platform {

namespace {

// The text screen showed control bytes as glyphs; a host terminal would obey
// them, so a picture's comment or a file name could retitle or clear it.
// They are shown as "?"; tab, newline and carriage return keep their
// meaning, and bytes from 80h up (Shift-JIS text) pass as they are.
std::string without_controls(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) c = '?';
  }
  return shown;
}

void write(const std::string& shown) {
  if (host_hooks().console_write) {
    host_hooks().console_write(shown);
    return;
  }
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  // Flushed at once so messages show before a mode change or a wait.
  std::fflush(stdout);
}

}  // namespace

void console_write(std::string_view text) { write(without_controls(text)); }

void console_write_picture_text(std::string_view text) {
  // No control byte is part of a Shift-JIS character, so the "?" come first.
  const std::string shown = without_controls(text);
  write(host_hooks().picture_text ? host_hooks().picture_text(shown) : shown);
}

}  // namespace platform
