// Arbitrary bytes as a PIC file, shown by the viewer as a run with one file
// argument shows it: the pre-load pass that counts its colours, the palette,
// then the display pass that draws it into the emulated card. Every ending (a
// bad file, a full stop) is the run's end exception; anything else is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/flow.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/video.h"

namespace {

// The input goes through a real file, since the viewer opens its pictures by name.
const std::string& input_path() {
  static const std::string path = "/tmp/tavlo-fuzz-" + std::to_string(getpid()) + ".pic";
  return path;
}

void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  unsetenv("TAVLO");
  platform::HostHooks hooks;
  hooks.console_write = [](std::string_view) {};
  hooks.pump_keys = [](bool) { return false; };
  hooks.time_of_day = [] { return platform::DosTime{}; };
  hooks.register_exit_cleanup = [] { return true; };
  platform::set_host_hooks(std::move(hooks));
  std::atexit([] { std::remove(input_path().c_str()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  start_machine();
  FILE* out = std::fopen(input_path().c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  platform::install_card(platform::default_card_profile());
  tavlo::reset_flow();
  try {
    tavlo::run_viewer({"-W0", input_path()});
  } catch (const platform::RunEnded&) {
  }
  platform::run_exit_cleanup();
  return 0;
}
