// The way out on an error or the break key, the waits between pictures and
// the DOS/V code-page switch.
#include "control/fatal_stop.h"

#include <cerrno>
#include <string>

#include "colour/palette.h"
#include "control/flow.h"
#include "control/options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/runner.h"
#include "platform/video.h"

namespace tavlo {

namespace {

constexpr uint8_t key_escape = 27;

// Set while fatal_stop switches the code page back: a switch that fails then
// comes back into fatal_stop, which must not try it again.
bool stopping = false;
std::string first_message;

// Reads the key that a check found (or waits for one); ESC ends the run.
void take_key() {
  if (platform::key_read() == key_escape) fatal_stop("break");
}

}  // namespace

void reset_fatal_stop() {
  stopping = false;
  first_message.clear();
}

void fatal_stop(std::string_view message) {
  if (!stopping) {
    stopping = true;
    first_message = message;
    if (settings.us_mode) switch_code_page(true);
  }
  // Entered again from a failed switch: the first message is the reason the
  // run stopped, so that is the one shown.
  platform::video_set_mode(saved_video_mode);
  platform::console_write(first_message + "\n");
  platform::dos_exit(1, first_message);
}

void wait_between_pictures(bool after_pictures) {
  // An OS/2 window may have lost the DAC while the picture was drawn.
  if (after_pictures && settings.os2_window && settings.colour_mode < 3) setup_palette(-1);
  const int wait = settings.wait_seconds;
  if (wait == -1) {
    take_key();
    return;
  }
  if (wait == 0) return;
  // Only the seconds field is compared. A W number of 32768 or more leaves a
  // negative wait; taking the target modulo 60 keeps it a second that comes.
  const int target = ((platform::dos_get_time().seconds + wait) % 60 + 60) % 60;
  while (platform::dos_get_time().seconds != target) {
    if (platform::key_check()) {
      take_key();
      return;
    }
  }
}

void switch_code_page(bool japanese) {
  int reason = 0;
  const int result =
      platform::run_command(japanese ? "CHEV jp /f >NUL" : "CHEV us /f >NUL", reason);
  // Only an interpreter that could not be started is judged; whatever the
  // tool itself does is accepted.
  if (result != -1) return;
  if (reason == ENOENT) fatal_stop("can not find 'chev.exe'");
  if (reason == ENOMEM) fatal_stop("Not enough memory");
  fatal_stop("somethig wrong in 'chev.exe'");
}

int poll_keyboard() {
  if (!platform::key_check()) return 0;
  take_key();
  return 1;
}

}  // namespace tavlo
