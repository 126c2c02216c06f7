/*
 * Starts and stops the outside programs the display tests need, and reads back what they show.
 * Child and XServer fork and exec their processes and reap them in their destructors, while Tmux
 * does everything through shell commands on its own socket. Window searches, screenshots and
 * property queries go through XServer::run, which relies on the display number the constructor
 * obtained, so ok() must be checked first. Child::wait and start_window_manager both wait by
 * polling through eventually.
 */
#include "display_harness.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "encoder/pic_writer.h"
#include "support/test_support.h"

namespace display_harness {

namespace fs = std::filesystem;

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which is still a
// word to the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The setting goes last because a later option overrides an earlier one; the caller's other
// options are kept, as in abort_on_error=1:detect_leaks=0.
std::string sanitizer_options_for_display_servers() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options && *options ? std::string(options) + ":" : "") + "detect_leaks=0";
}

bool have_tool(const std::string& name) {
  return test_support::run_shell("command -v " + quoted(name) + " >/dev/null 2>&1").status == 0;
}

// The condition is tried before the clock is read, so it runs at least once even with a limit of
// zero. A slow condition can overrun the limit, since time is checked only between tries.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The width must be even: the two runs of a line add up to 2 * (width / 2), and with an odd width
// each line would start one pixel further off.
std::vector<uint8_t> quadrant_picture(int width, int height) {
  // Five bits a channel: green in bits 10 to 14, red in 5 to 9, blue in 0 to 4.
  constexpr uint16_t red = 31 << 5, green = 31 << 10, blue = 31, white = 0x7FFF;
  pic_encoder::BitWriter out;
  pic_encoder::HeaderFields header;
  header.width = static_cast<uint16_t>(width);
  header.height = static_cast<uint16_t>(height);
  pic_encoder::write_header(out, header);
  // Each element is a run length and the colour of the pixel that ends it:
  // the first pixel, then per line the left colour's run up to the middle
  // and the right colour's run to the first pixel of the next line.
  auto element = [&out](uint32_t length, uint16_t colour) {
    pic_encoder::put_length(out, length);
    pic_encoder::put_new_colour(out, colour);
    pic_encoder::put_no_chain(out);
  };
  element(1, red);
  for (int y = 0; y < height; ++y) {
    const bool top = y < height / 2;
    const bool next_top = y + 1 < height / 2;
    element(static_cast<uint32_t>(width / 2), top ? green : white);
    element(static_cast<uint32_t>(width / 2), next_top ? red : blue);
  }
  return out.bytes();
}

// A point outside the picture reads as black, so sampling an empty image from a failed screenshot
// is harmless.
Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::string describe(const Rgb& colour) {
  return "(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," +
         std::to_string(colour.b) + ")";
}

// ---------------------------------------------------------------- Child

Child::Child(const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
             const fs::path& directory, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  // The parent leaves here, and so does a failed fork: pid_ is then -1, which wait and the
  // destructor take as nothing to do.
  if (pid_ != 0) return;
  for (const auto& [name, value] : env) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  const int in = open("/dev/null", O_RDONLY);
  // Opened before the chdir, so a relative output path is taken from the test's directory and not
  // from the child's.
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Status 126 means the set-up failed and 127 below that the program could not be run, as in a
  // shell. _exit skips the exit handlers and buffered output copied from the test process.
  if (in < 0 || out < 0 || chdir(directory.c_str()) != 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  execvp(argv[0], argv.data());
  _exit(127);
}

Child::~Child() {
  // Once status_ is set the process has been reaped and its pid may belong to another, so it must
  // not be signalled.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  // A process can be reaped only once, so later calls answer from the stored status.
  if (status_ || pid_ <= 0) return status_;
  eventually(
      [this] {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        // Death by a signal is reported as a shell does: SIGKILL, number 9, gives 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
      },
      limit);
  return status_;
}

// ---------------------------------------------------------------- XServer

XServer::XServer() {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // The write end stays open across the exec, so the server can be told its number.
    const std::string fd = std::to_string(ready[1]);
    const std::string screen =
        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    // -displayfd: the server takes a free display number and writes it
    // there once it accepts connections.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must give up its own write end: otherwise a server that died would never bring end
  // of file, and the loop below would wait out its time.
  close(ready[1]);
  std::string number;
  pollfd wait_for{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait_for, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  // Only a number closed by a line break is complete: "12" and a newline give ":12", while digits
  // cut off by a timeout or an exit leave display_ empty and ok() false.
  if (!number.empty() && c == '\n') display_ = ":" + number;
}

XServer::~XServer() {
  // The window manager is a client of the server, so it is stopped first.
  if (window_manager_ > 0) {
    kill(window_manager_, SIGTERM);
    waitpid(window_manager_, nullptr, 0);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string XServer::run(const std::string& command) const {
  // The assignment reaches only the first command of a chain. That is enough for screenshot, where
  // just the leading xwd talks to the server.
  return test_support::run_shell("DISPLAY=" + display_ + " " + command).output;
}

unsigned long XServer::find_window(const std::string& name) const {
  const std::string found = run("xdotool search --name " + quoted(name) + " 2>/dev/null");
  // xdotool prints one id a line and stoul stops at the first line break, which picks the first
  // window.
  return found.empty() ? 0 : std::stoul(found);
}

Image XServer::screenshot(unsigned long window, const fs::path& png_copy) const {
  const fs::path dump = png_copy.parent_path() / "screenshot.xwd";
  const fs::path pixels = png_copy.parent_path() / "screenshot.ppm";
  const std::string which = window ? "-id " + std::to_string(window) : std::string("-root");
  run("xwd -silent " + which + " -out " + quoted(dump) + " && convert " + quoted(dump) + " " +
      quoted(png_copy) + " && convert " + quoted(dump) + " -depth 8 ppm:" + quoted(pixels) +
      " 2>/dev/null");
  Image image;
  std::ifstream in(pixels, std::ios::binary);
  // The header's words, with "#" comments (xwd puts the window's name there) skipped.
  auto word = [&in] {
    std::string text;
    while (in >> text && text[0] == '#') in.ignore(1 << 16, '\n');
    return text;
  };
  const std::string magic = word();
  image.width = std::atoi(word().c_str());
  image.height = std::atoi(word().c_str());
  const int maximum = std::atoi(word().c_str());
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to look like spaces.
  in.get();
  // A maximum of 255 means one byte a sample, which the size computed below depends on. Any
  // failure returns an empty image with width 0.
  if (!in || magic != "P6" || maximum != 255 || image.width <= 0 || image.height <= 0) return {};
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()),
          static_cast<std::streamsize>(image.rgb.size()));
  if (!in) return {};
  return image;
}

bool XServer::start_window_manager() {
  window_manager_ = fork();
  if (window_manager_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("DISPLAY", display_.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A window manager that has come up names its check window on the root.
  return window_manager_ > 0 && eventually([this] {
           // xprop prints "window id" only when the property is set. If openbox could not be run,
           // the polling simply times out.
           return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                  std::string::npos;
         });
}

bool XServer::send_close(unsigned long window) const {
  // Xlib is loaded at run time: only this helper needs it, and the viewer
  // reaches the X server through SDL.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!xlib) return false;
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
  auto intern_atom =
      reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(xlib, "XInternAtom"));
  auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
      dlsym(xlib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XCloseDisplay"));
  bool sent = false;
  // The display is opened only when every function was found, so none of the calls below goes
  // through a null pointer.
  Display* server = open_display && intern_atom && send_event && flush && close_display
                        ? open_display(display_.c_str())
                        : nullptr;
  if (server) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_atom(server, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(intern_atom(server, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. XSendEvent
    // only queues it, so the flush is needed to send it.
    sent = send_event(server, window, False, NoEventMask, &event) != 0;
    flush(server);
    close_display(server);
  }
  dlclose(xlib);
  return sent;
}

// ---------------------------------------------------------------- Tmux

namespace {
// Together with the pid this gives each Tmux object its own socket, within one test process and
// between processes running at once.
std::atomic<int> sessions{0};
}

Tmux::Tmux(const std::string& command, int columns, int rows)
    : socket_("tavlo-display-" + std::to_string(getpid()) + "-" + std::to_string(sessions++)) {
  // The user's tmux configuration is ignored, and the size is given because a detached session has
  // no terminal to take it from. The session name t is what capture and pane_child address.
  ok_ = test_support::run_shell("tmux -L " + socket_ + " -f /dev/null new-session -d -s t -x " +
                                std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                                quoted(command) + " 2>&1")
            .status == 0;
}

Tmux::~Tmux() { run("kill-server"); }

std::string Tmux::run(const std::string& arguments) const {
  return test_support::run_shell("tmux -L " + socket_ + " " + arguments + " 2>/dev/null").output;
}

std::string Tmux::capture(bool escapes) const {
  return run(std::string("capture-pane -p -t t") + (escapes ? " -e" : ""));
}

pid_t Tmux::pane_child() const {
  const std::string pane = run("display-message -p -t t '#{pane_pid}'");
  if (pane.empty()) return -1;
  const int shell = std::stoi(pane);
  // pane_pid is the shell tmux started for the command, so the program is looked up as that
  // shell's first child in /proc. An empty or unreadable list makes the extraction fail, which
  // gives -1.
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return children ? child : -1;
}

}  // namespace display_harness
