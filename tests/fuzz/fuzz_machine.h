// The emulated PC as the fuzz targets drive it: nothing printed, no keys but
// the one a target may plan (a blocking read gets a carriage return), a clock that moves on one
// second at every read so each timed wait ends, and a code-page tool that is
// always there. Pictures go through real files, since the viewer opens its
// pictures by name.
//
// What does not depend on the input is set up once per process: the hooks,
// the folder the pictures are written to, the TAVLO variable's slot in the
// environment. Every run then starts from the state of a fresh process (the
// card powered on, every module's reset) and leaves no allocation of its own
// behind, so libFuzzer never has to re-run an input to look for a leak.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
inline uint8_t clock_seconds = 0;

// A folder of this process's own, removed when the fuzzer ends: a directory
// search for a picture then reads only its few names, and on /dev/shm (where
// there is one) writing an input costs no disk journal.
struct WorkFolder {
  std::string path;  // ends in "/"
  WorkFolder() {
    std::error_code error;
    const char* base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
    path = std::string(base) + "/tavlo-fuzz-XXXXXX";
    if (!mkdtemp(path.data())) std::abort();
    path += "/";
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline const std::string& work_folder() {
  static const WorkFolder folder;
  return folder.path;
}

inline std::string temp_path(const std::string& name) { return work_folder() + name; }

inline bool write_file(const std::string& path, const uint8_t* data, std::size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

// TAVLO for the next run; empty is the same to the viewer as no TAVLO. The
// variable is one buffer of ours handed to putenv once and then rewritten in
// place: setenv would keep a copy of every value ever given for the life of
// the process.
inline void set_tavlo(const std::string& value) {
  static std::vector<char> entry;
  const std::string text = "TAVLO=" + value;
  if (text.size() + 1 > entry.size()) {
    // Grown by whole steps, so a fuzzing session grows it only a few times.
    std::vector<char> larger(std::max<std::size_t>(4096, 2 * (text.size() + 1)));
    std::copy(text.begin(), text.end(), larger.begin());
    putenv(larger.data());
    entry.swap(larger);  // the old buffer is no longer in the environment
  }
  std::copy(text.begin(), text.end(), entry.begin());
  entry[text.size()] = '\0';
}

inline void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  set_tavlo("");
  platform::HostHooks hooks;
  hooks.console_write = [](std::string_view) {};
  hooks.pump_keys = [](bool) {
    if (++key_checks == planned_key.at_check) platform::push_key(planned_key.character);
    return false;
  };
  hooks.time_of_day = [] {
    clock_seconds = static_cast<uint8_t>((clock_seconds + 1) % 60);
    platform::DosTime time;
    time.seconds = clock_seconds;
    return time;
  };
  hooks.run_command = [](const std::string&, int&) { return 0; };
  hooks.register_exit_cleanup = [] { return true; };
  platform::set_host_hooks(std::move(hooks));
}

// Every module and the card as a fresh process has them.
inline void reset_machine(const platform::CardProfile& card) {
  platform::install_card(card);
  tavlo::reset_flow();
  platform::reset_keyboard();
  key_checks = 0;
  clock_seconds = 0;
}

// One run of the viewer from program start; every ending is the run's end
// exception (returned), anything else is a fault.
inline platform::RunEnded run(
    const std::vector<std::string>& words,
    const platform::CardProfile& card = platform::default_card_profile()) {
  start_machine();
  reset_machine(card);
  platform::RunEnded ending;
  try {
    tavlo::run_viewer(words);
  } catch (platform::RunEnded& end) {
    ending = std::move(end);
  }
  platform::run_exit_cleanup();
  planned_key = {};
  // What the run allocated is given back now rather than at the next run's
  // reset (the card keeps its memory, allocated once).
  tavlo::reset_flow();
  return ending;
}

}  // namespace fuzz
