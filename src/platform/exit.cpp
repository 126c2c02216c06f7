// The end of a run and the clean-ups registered for it (atexit on DOS).
#include "platform/exit.h"

#include <utility>
#include <vector>

#include "platform/host_hooks.h"

namespace platform {

namespace {
std::vector<void (*)()> cleanups;
}

void dos_exit(int status, std::string message) { throw RunEnded{status, std::move(message)}; }

bool register_exit_cleanup(void (*cleanup)()) {
  if (host_hooks().register_exit_cleanup && !host_hooks().register_exit_cleanup()) return false;
  cleanups.push_back(cleanup);
  return true;
}

void run_exit_cleanup() {
  // Taken out first, so a clean-up that ends the run again cannot run twice.
  std::vector<void (*)()> pending;
  pending.swap(cleanups);
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) (*it)();
}

}  // namespace platform
