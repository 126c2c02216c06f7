// A test machine: the emulated PC with a captured console, a scripted
// keyboard, a fake clock and a fake command runner, and the viewer reset to
// its program-start state.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/video.h"

namespace test_support {

class TestMachine {
 public:
  // Installs the card (the default profile when null), hooks and a fresh viewer.
  explicit TestMachine(const platform::CardProfile* card = nullptr);
  ~TestMachine();

  // Runs the viewer on these words; returns how the run ended.
  platform::RunEnded run(const std::vector<std::string>& words);

  std::string console;  // all console output
  // Keys handed to the keyboard buffer, one per keyboard check or read, after
  // polls_before_keys polls have found nothing. When they are used up the
  // input source has ended (keys_end true) or stays silent (false).
  std::deque<uint8_t> keys;
  int polls_before_keys = 0;
  bool keys_end = true;
  int polls = 0;  // keyboard checks and reads so far

  platform::DosTime time{12, 0, 0, 0};  // the fake clock; each read advances it
  int clock_step_hundredths = 10;
  int clock_reads = 0;

  std::vector<std::string> commands;  // command lines run
  int command_status = 0;             // what the fake runner returns
  int command_reason = 0;

  bool registration_fails = false;                       // atexit() fails
  std::vector<std::vector<std::string>> completed_sets;  // the files of each screen-complete
  int text_console_at_mode_set = 0;                      // console length at each mode change, last
};

// A temporary folder, removed when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> read_file(const std::filesystem::path& path);

// Runs a command through the shell and collects its standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run_shell(const std::string& command);

}  // namespace test_support
