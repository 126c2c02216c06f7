// A terminal's keys for the BIOS keyboard buffer: the terminal is put into a
// mode without line editing and echo (signals and output processing stay, so
// Ctrl-C still interrupts and "\n" still returns the carriage), and the bytes
// it sends are cut into keys.
#include "host/terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/keys.h"
#include "host/terminal_restore.h"
#include "platform/keyboard.h"

namespace host {

namespace {

constexpr uint8_t no_ascii = 0;
constexpr unsigned char escape = 0x1B;
constexpr std::size_t longest_key = 64;  // a sequence that runs on longer is cut there

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A character of several UTF-8 bytes: one key, and it has no ASCII code.
TerminalKey parse_multibyte(std::string_view bytes, bool complete) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  std::size_t length = 1;
  while (length < expected && length < bytes.size() &&
         is_continuation(static_cast<unsigned char>(bytes[length])))
    ++length;
  if (length < expected && length == bytes.size() && !complete) return {};
  return {length, no_ascii};
}

// CSI: ESC [ parameters... final byte (40h-7Eh). The Linux console's
// function keys are ESC [ [ letter.
TerminalKey parse_csi(std::string_view bytes, bool complete) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() > 3) return {4, no_ascii};
    return complete ? TerminalKey{3, no_ascii} : TerminalKey{};
  }
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x40 && byte <= 0x7E) return {i + 1, no_ascii};
    if (byte < 0x20 || byte > 0x7E) return {i, no_ascii};  // broken off: what came is the key
  }
  return complete ? TerminalKey{bytes.size(), no_ascii} : TerminalKey{};
}

TerminalKey parse_escape(std::string_view bytes, bool complete) {
  if (bytes.size() == 1) return complete ? TerminalKey{1, escape} : TerminalKey{};
  const char second = bytes[1];
  if (second == '[') return parse_csi(bytes, complete);
  if (second == 'O') {  // SS3: ESC O letter (arrows and F1-F4 on many terminals)
    if (bytes.size() > 2) return {3, no_ascii};
    return complete ? TerminalKey{2, no_ascii} : TerminalKey{};
  }
  if (static_cast<unsigned char>(second) == escape) {
    // ESC ESC [ ... is Alt with an arrow or function key; otherwise the
    // first ESC was pressed on its own.
    if (bytes.size() == 2) return complete ? TerminalKey{1, escape} : TerminalKey{};
    if (bytes[2] != '[' && bytes[2] != 'O') return {1, escape};
    TerminalKey inner = parse_escape(bytes.substr(1), complete);
    if (inner.length > 0) ++inner.length;
    inner.code = no_ascii;
    return inner;
  }
  return {2, no_ascii};  // Alt with a key
}

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd) : fd_(fd) {}
  ~TerminalKeys() override { restore(); }

  bool pump(bool wait) override {
    if (pending_.empty()) {
      if (ended_) return false;
      const Read first = read_more(wait ? -1 : 0);
      if (first == Read::ended) return false;
      if (first != Read::got) return true;  // nothing yet, or a signal to attend to
    } else if (!ended_) {
      read_more(0);
    }
    while (!pending_.empty() && platform::key_buffer_room() > 0) {
      TerminalKey key = parse_terminal_key(pending_, ended_);
      // A key that has begun gets a moment to arrive whole, then counts as it stands.
      while (key.length == 0) {
        const bool more = read_more(key_completion_ms) == Read::got;
        key = parse_terminal_key(pending_, !more || pending_.size() >= longest_key);
      }
      platform::push_key(key.code);
      pending_.erase(0, key.length);
    }
    return true;
  }

  void restore() override { restore_terminal_mode(); }

 private:
  enum class Read { got, nothing, interrupted, ended };

  // Appends what the terminal has sent, waiting up to timeout_ms for it
  // (-1: as long as it takes).
  Read read_more(int timeout_ms) {
    pollfd ready{fd_, POLLIN, 0};
    const int n = poll(&ready, 1, timeout_ms);
    if (n < 0) return errno == EINTR ? Read::interrupted : end();
    if (n == 0) return Read::nothing;
    char bytes[64];
    const ssize_t got = read(fd_, bytes, sizeof bytes);
    if (got > 0) {
      pending_.append(bytes, static_cast<std::size_t>(got));
      return Read::got;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::nothing;
    return end();  // hung up, or a descriptor that cannot be read
  }

  Read end() {
    ended_ = true;
    return Read::ended;
  }

  int fd_;
  std::string pending_;  // bytes not yet made into keys
  bool ended_ = false;
};

}  // namespace

TerminalKey parse_terminal_key(std::string_view bytes, bool complete) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == escape) return parse_escape(bytes, complete);
  if (first == 0x7F) return {1, 8};  // the Backspace key sends DEL; the BIOS gives BS
  if (first < 0x80) return {1, first};
  if (first >= 0xC0 && first < 0xF8) return parse_multibyte(bytes, complete);
  return {1, no_ascii};  // a stray byte of a broken character
}

std::unique_ptr<KeySource> make_terminal_keys(int fd) {
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) < 0) return nullptr;
  // A background job that changed the terminal's mode would only be stopped for it.
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp()) return nullptr;
  termios raw = found;
  // Enter stays CR (0Dh) as on the BIOS; Ctrl-S, Ctrl-Q and Ctrl-V are keys.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) < 0) return nullptr;
  terminal_mode_changed(fd, found, raw);
  return std::make_unique<TerminalKeys>(fd);
}

}  // namespace host
