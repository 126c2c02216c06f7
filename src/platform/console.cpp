// Console output. On DOS standard output is the text screen; here it is the
// host's standard output unless the host takes the text itself.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/host_hooks.h"
#include "text/charset.h"

namespace platform {

namespace {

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

// The text screen showed control bytes as glyphs; a host terminal would obey
// them, so a picture's comment or a file name could retitle or clear it.
void console_write(std::string_view text) { write(text::controls_as_question_marks(text)); }

void console_write_picture_text(std::string_view text) {
  const std::string shown = text::controls_as_question_marks(text);
  write(host_hooks().picture_text ? host_hooks().picture_text(shown) : shown);
}

}  // namespace platform
