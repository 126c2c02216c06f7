// The emulated PC as the fuzz targets drive it: nothing printed, no keys but
// the one a target may plan (a blocking read gets a carriage return), a clock that moves on one
// second at every read so each timed wait ends, and a code-page tool that is
// always there. Pictures go through real files, since the viewer opens its
// pictures by name.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/flow.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace fuzz {

// A key that arrives at the given keyboard check of the next run (0: none).
struct PlannedKey {
  int at_check = 0;
  uint8_t character = 0;
};
inline PlannedKey planned_key;
inline int key_checks = 0;

// A file of this process's own, removed when the fuzzer ends.
inline std::string temp_path(const std::string& name) {
  static std::vector<std::string> made;
  if (made.empty())
    std::atexit([] {
      for (const std::string& path : made) std::remove(path.c_str());
    });
  made.push_back("/tmp/tavlo-fuzz-" + std::to_string(getpid()) + "-" + name);
  return made.back();
}

inline bool write_file(const std::string& path, const uint8_t* data, std::size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

inline void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  unsetenv("TAVLO");
  platform::HostHooks hooks;
  hooks.console_write = [](std::string_view) {};
  hooks.pump_keys = [](bool) {
    if (++key_checks == planned_key.at_check) platform::push_key(planned_key.character);
    return false;
  };
  hooks.time_of_day = [] {
    static uint8_t seconds = 0;
    seconds = static_cast<uint8_t>((seconds + 1) % 60);
    platform::DosTime time;
    time.seconds = seconds;
    return time;
  };
  hooks.run_command = [](const std::string&, int&) { return 0; };
  hooks.register_exit_cleanup = [] { return true; };
  platform::set_host_hooks(std::move(hooks));
}

// One run of the viewer from program start; every ending is the run's end
// exception, anything else is a fault.
inline void run(const std::vector<std::string>& words,
                const platform::CardProfile& card = platform::default_card_profile()) {
  start_machine();
  platform::install_card(card);
  tavlo::reset_flow();
  platform::reset_keyboard();
  key_checks = 0;
  try {
    tavlo::run_viewer(words);
  } catch (const platform::RunEnded&) {
  }
  platform::run_exit_cleanup();
  planned_key = {};
}

}  // namespace fuzz
