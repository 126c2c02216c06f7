// Connects the emulated PC to a display back end: the card's frame is
// presented from the keyboard polls (at most about 60 times a second), before
// every mode change and when a picture set is complete. The card scans its
// memory out only for the frames the back end takes (Display::frames_taken).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/config.h"
#include "host/console_charset.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "text/charset.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto frame_interval = std::chrono::milliseconds(16);

struct Presenter {
  Display* display = nullptr;
  Display::Frames taken = Display::Frames::all;
  platform::Frame frame;  // reused, so presenting allocates only on a size change
  Clock::time_point last_present{};
  bool waiting = false;  // the last pump was a blocking one

  bool presents() const { return taken == Display::Frames::all; }

  void present() {
    platform::scan_out(frame);
    display->present(frame);
    last_present = Clock::now();
  }
};

Presenter presenter;

}  // namespace

void connect_display(Display& display) {
  presenter.display = &display;
  presenter.taken = display.frames_taken();
  presenter.frame = platform::Frame{};
  presenter.last_present = Clock::time_point{};
  presenter.waiting = false;
  platform::HostHooks hooks;
  hooks.pump_keys = [](bool wait) {
    // A blocking read shows the screen first (the viewer waits for the
    // user to look at it); after that, as at the polls, about 60 times a second.
    const bool starts_waiting = wait && !presenter.waiting;
    presenter.waiting = wait;
    if (presenter.presents() && !platform::video_in_text_mode() &&
        (starts_waiting || Clock::now() - presenter.last_present >= frame_interval))
      presenter.present();
    const bool more = presenter.display->pump_keys(wait);
    if (platform::key_buffer_room() < platform::key_buffer_size) presenter.waiting = false;
    return more;
  };
  hooks.before_mode_change = [] {
    if (presenter.presents() && !platform::video_in_text_mode()) presenter.present();
  };
  hooks.after_mode_change = [] {
    if (platform::video_in_text_mode()) presenter.display->show_text();
  };
  hooks.screen_complete = [](const std::vector<std::string>& set_files) {
    if (presenter.presents() && !platform::video_in_text_mode())
      presenter.present();
    else if (presenter.presents())
      platform::scan_out(presenter.frame);  // a text mode gives the empty frame
    presenter.display->screen_complete(presenter.frame, set_files);
  };
  // Picture text is code page 932; a UTF-8 console is given it as UTF-8.
  // The locale is looked at only when there is text to show: loading it is a
  // good part of a short run's start.
  hooks.picture_text = [utf8 = std::optional<bool>()](std::string_view text) mutable {
    if (!utf8) utf8 = console_takes_utf8();
    return *utf8 ? text::cp932_to_utf8(text) : std::string(text);
  };
  // The clock, the console and the command runner keep the platform's
  // defaults: the real local time, standard output and the real interpreter.
  platform::set_host_hooks(std::move(hooks));
}

}  // namespace host
