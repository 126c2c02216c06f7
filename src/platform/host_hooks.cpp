// The hooks the host (or a test) installs to connect the emulated PC to the
// machine it runs on.
#include "platform/host_hooks.h"

#include <utility>

namespace platform {

namespace {
HostHooks hooks;
}

void set_host_hooks(HostHooks new_hooks) { hooks = std::move(new_hooks); }

const HostHooks& host_hooks() { return hooks; }

// DOS has nothing to do here; the host presents the finished frame.
void screen_complete(const std::vector<std::string>& set_files) {
  if (hooks.screen_complete) hooks.screen_complete(set_files);
}

}  // namespace platform
