// Key sources for the headless back ends: standard input, read as a stream
// of key bytes when it is a pipe or a file, or as a terminal's keys.
#include "host/keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/keyboard.h"

namespace host {

namespace {

class PipeKeys : public KeySource {
 public:
  explicit PipeKeys(int fd) : fd_(fd), ended_(fd < 0) {}

  bool pump(bool wait) override {
    if (ended_) return false;
    // Bytes beyond the buffer's room stay in the pipe for the next pump
    // instead of being dropped, so a scripted key sequence arrives whole.
    const int room = platform::key_buffer_room();
    if (room == 0) return true;
    pollfd ready{fd_, POLLIN, 0};
    int n;
    do n = poll(&ready, 1, wait ? -1 : 0);
    while (n < 0 && errno == EINTR && wait);
    if (n < 0) return errno == EINTR ? true : end();
    if (n == 0) return true;
    if (ready.revents & POLLNVAL) return end();
    unsigned char bytes[16];
    ssize_t got;
    do got = read(fd_, bytes, static_cast<std::size_t>(room) < sizeof bytes ? room : sizeof bytes);
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) return end();  // end of file, or a descriptor that cannot be read
    for (ssize_t i = 0; i < got; ++i) platform::push_key(bytes[i]);
    return true;
  }

 private:
  bool end() {
    ended_ = true;
    return false;
  }
  int fd_;
  bool ended_;  // poll() would wait forever on a negative descriptor
};

}  // namespace

std::unique_ptr<KeySource> make_pipe_keys(int fd) { return std::make_unique<PipeKeys>(fd); }

std::unique_ptr<KeySource> make_stdin_keys() {
  if (isatty(STDIN_FILENO))
    if (auto terminal = make_terminal_keys(STDIN_FILENO)) return terminal;
  return make_pipe_keys(STDIN_FILENO);
}

}  // namespace host
