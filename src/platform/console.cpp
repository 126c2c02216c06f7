// Console output. On DOS standard output is the text screen; here it is the
// host's standard output unless the host takes the text itself.
#include "platform/console.h"

#include <cstdio>

#include "platform/host_hooks.h"

namespace platform {

void console_write(std::string_view text) {
  if (host_hooks().console_write) {
    host_hooks().console_write(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed at once so messages show before a mode change or a wait.
  std::fflush(stdout);
}

}  // namespace platform
