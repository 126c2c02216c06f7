// The terminal's state as this run found it, and the signal handlers that put
// it back when the process is ended from outside.
#include "host/terminal_restore.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace host {

namespace {

constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l";  // alternate screen, cursor hidden
constexpr char leave_sequence[] = "\x1b[?25h\x1b[?1049l";  // cursor shown, normal screen

// Read by the signal handlers: every field a handler looks at is either a
// sig_atomic_t or written before the flag that makes it valid.
struct TerminalChanges {
  int mode_fd = -1;
  termios found{};
  termios set{};
  volatile sig_atomic_t mode_changed = 0;
  int screen_fd = -1;
  volatile sig_atomic_t alternate = 0;
  volatile sig_atomic_t redraw = 0;
};
TerminalChanges changes;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int handled_count = sizeof ending_signals / sizeof ending_signals[0] + 2;
// The actions found before ours, by slot: the ending signals, SIGTSTP, SIGWINCH.
struct sigaction previous[handled_count];
bool installed = false;

void write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, text, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}

void write_sequence(int fd, const char* sequence) {
  write_all(fd, sequence, std::strlen(sequence));
}

void set_mode(const termios& mode) {
  while (tcsetattr(changes.mode_fd, TCSANOW, &mode) < 0 && errno == EINTR) {
  }
}

// The terminal as found, while the changes stay recorded (for a stop).
void hand_back() {
  if (changes.alternate) write_sequence(changes.screen_fd, leave_sequence);
  if (changes.mode_changed) set_mode(changes.found);
}

void take_again() {
  if (changes.mode_changed) set_mode(changes.set);
  if (changes.alternate) write_sequence(changes.screen_fd, enter_sequence);
}

void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  // SA_RESETHAND has put the default action back: raised again, the signal
  // ends the process as it would have without us.
  raise(signal_number);
  errno = saved_errno;
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  hand_back();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  take_again();
  changes.redraw = 1;
  errno = saved_errno;
}

void on_resize_signal(int) { changes.redraw = 1; }

// Installs one handler unless the signal was ignored when we came (nohup, a
// background job): an ignored signal stays ignored.
void install(int slot, int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, nullptr, &previous[slot]);
  if (previous[slot].sa_handler == SIG_IGN) return;
  sigaction(signal_number, &action, nullptr);
}

void install_handlers() {
  if (installed) return;
  installed = true;
  int slot = 0;
  for (const int signal_number : ending_signals)
    install(slot++, signal_number, on_ending_signal, SA_RESETHAND);
  install(slot++, SIGTSTP, on_stop_signal, SA_RESTART);
  install(slot++, SIGWINCH, on_resize_signal, SA_RESTART);
}

}  // namespace

void terminal_mode_changed(int fd, const termios& found, const termios& set) {
  changes.mode_fd = fd;
  changes.found = found;
  changes.set = set;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  changes.mode_changed = 1;
  install_handlers();
}

void restore_terminal_mode() {
  if (!changes.mode_changed) return;
  set_mode(changes.found);
  changes.mode_changed = 0;
}

void enter_alternate_screen(int fd) {
  if (changes.alternate) return;
  changes.screen_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  changes.alternate = 1;
  install_handlers();
  write_sequence(fd, enter_sequence);
}

void leave_alternate_screen() {
  if (!changes.alternate) return;
  changes.alternate = 0;
  write_sequence(changes.screen_fd, leave_sequence);
}

bool alternate_screen_active() { return changes.alternate != 0; }

void restore_terminal() {
  leave_alternate_screen();
  restore_terminal_mode();
}

bool take_redraw_request() {
  if (!changes.redraw) return false;
  changes.redraw = 0;
  return true;
}

void reset_terminal_restore() {
  if (installed) {
    int slot = 0;
    for (const int signal_number : ending_signals)
      sigaction(signal_number, &previous[slot++], nullptr);
    sigaction(SIGTSTP, &previous[slot++], nullptr);
    sigaction(SIGWINCH, &previous[slot++], nullptr);
    installed = false;
  }
  changes.mode_changed = 0;
  changes.alternate = 0;
  changes.redraw = 0;
  changes.mode_fd = changes.screen_fd = -1;
}

}  // namespace host
