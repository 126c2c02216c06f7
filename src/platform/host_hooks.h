// Where the emulated PC meets the machine it runs on. The host (or a test)
// installs these; every hook left empty falls back to a plain default.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

struct HostHooks {
  // Called at every keyboard check and read: may push keys with push_key().
  // wait true means the viewer blocks until a key arrives. Returns false when
  // no input source is left. Default: no input source at all.
  std::function<bool(bool wait)> pump_keys;
  // The time of day. Default: the host's local time.
  std::function<DosTime()> time_of_day;
  // Around every mode set (BIOS 00h or VBE 4F02h).
  std::function<void()> before_mode_change;
  std::function<void()> after_mode_change;
  // A picture set has been drawn in full; set_files are its files' names.
  std::function<void(const std::vector<std::string>& set_files)> screen_complete;
  // Console text. Default: standard output.
  std::function<void(std::string_view)> console_write;
  // Picture text (code page 932) as the host's console shows it, control
  // bytes already "?". Default: the bytes as they are.
  std::function<std::string(std::string_view)> picture_text;
  // The command runner. Default: posix_spawn of the interpreter.
  std::function<int(const std::string& line, int& reason)> run_command;
  // atexit() registration. Default: succeeds.
  std::function<bool()> register_exit_cleanup;
};

void set_host_hooks(HostHooks hooks);
const HostHooks& host_hooks();

// Called by the viewer when a picture set has been drawn in full.
void screen_complete(const std::vector<std::string>& set_files);

}  // namespace platform
