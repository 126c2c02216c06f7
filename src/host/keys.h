// Host key sources for the emulated keyboard buffer.
#pragma once

#include <memory>

namespace host {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Pushes waiting keys with platform::push_key; wait blocks until one
  // arrives. False when the source has ended.
  virtual bool pump(bool wait) = 0;
  virtual void restore() {}
};

// Standard input as the headless back ends read it: from a pipe or a file
// each byte is a key; from a terminal, its keys as the terminal back end reads them.
std::unique_ptr<KeySource> make_stdin_keys();
// Bytes of a pipe or file on standard input, one key each.
std::unique_ptr<KeySource> make_pipe_keys(int fd);
// A terminal's keys without line editing or echo; restore() puts it back.
std::unique_ptr<KeySource> make_terminal_keys(int fd);

}  // namespace host
