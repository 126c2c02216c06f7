/*
 * Puts the emulated PC into a known state for one test and connects its host hooks to the fields
 * of a TestMachine. The hooks read those fields when they are called, so a test can change keys,
 * clock or failures after construction, and what the viewer does collects in the same object. A
 * run ends by a thrown RunEnded, which run() turns into a return value. The temporary folder, file
 * and shell helpers stand apart from the machine.
 */
#include "support/test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "control/flow.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/memory.h"

namespace test_support {

TestMachine::TestMachine(const platform::CardProfile* card) {
  platform::install_card(card ? *card : platform::default_card_profile());
  platform::reset_keyboard();
  platform::fail_allocation_after(-1);
  platform::HostHooks hooks;
  // With polls_before_keys at 2, polls one and two push nothing and the third pushes the first
  // key. Returning false means the input has ended; that is told on the poll after the last key,
  // not with it.
  hooks.pump_keys = [this](bool) {
    ++polls;
    if (polls > polls_before_keys && !keys.empty()) {
      platform::push_key(keys.front());
      keys.pop_front();
      return true;
    }
    return !keys.empty() || !keys_end;
  };
  // Hands out the time before the step. The sum wraps at midnight: 23:59:59.95 plus 10 hundredths
  // is 8640005, which leaves 5, or 00:00:00.05.
  hooks.time_of_day = [this] {
    ++clock_reads;
    const platform::DosTime now = time;
    int total = ((time.hours * 60 + time.minutes) * 60 + time.seconds) * 100 + time.hundredths +
                clock_step_hundredths;
    total %= 24 * 3600 * 100;
    time.hundredths = static_cast<uint8_t>(total % 100);
    time.seconds = static_cast<uint8_t>(total / 100 % 60);
    time.minutes = static_cast<uint8_t>(total / 6000 % 60);
    time.hours = static_cast<uint8_t>(total / 360000);
    return now;
  };
  hooks.before_mode_change = [this] {
    text_console_at_mode_set = static_cast<int>(console.size());
  };
  hooks.screen_complete = [this](const std::vector<std::string>& files) {
    completed_sets.push_back(files);
  };
  hooks.console_write = [this](std::string_view text) { console.append(text); };
  hooks.run_command = [this](const std::string& line, int& reason) {
    commands.push_back(line);
    reason = command_reason;
    return command_status;
  };
  hooks.register_exit_cleanup = [this] { return !registration_fails; };
  platform::set_host_hooks(std::move(hooks));
  tavlo::reset_flow();
}

TestMachine::~TestMachine() {
  // The cleanup runs while the hooks are still installed; then they are dropped, because they hold
  // a pointer to this object.
  platform::run_exit_cleanup();
  platform::set_host_hooks({});
  platform::fail_allocation_after(-1);
}

platform::RunEnded TestMachine::run(const std::vector<std::string>& words) {
  try {
    tavlo::run_viewer(words);
  } catch (const platform::RunEnded& end) {
    platform::run_exit_cleanup();
    return end;
  }
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("tavlo-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name,
                                     const std::vector<uint8_t>& bytes) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return file;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CommandResult run_shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  const int status = pclose(pipe);
  // Stays -1 when the shell itself is ended by a signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace test_support
