// The narrow interface every display back end implements: it is handed the
// card's scan-out as one Frame, and it feeds host keys into the emulated
// keyboard. SDL, chafa and libspng types stay inside their back end's file.
#pragma once

#include <string>
#include <vector>

#include "platform/video.h"

namespace host {

class Display {
 public:
  // Which of the card's frames a back end looks at. The card scans its memory
  // out into a frame only for these, so a headless run pays for no frame.
  enum class Frames {
    none,  // present() is not called; screen_complete() gets an empty frame
    all,   // present() as below, and screen_complete() gets that frame
  };

  virtual ~Display() = default;
  virtual Frames frames_taken() const { return Frames::all; }
  // A graphics mode is showing: show this frame. Called at most about 60
  // times a second from the keyboard polls, and always at screen-complete and
  // before a mode change.
  virtual void present(const platform::Frame& frame) = 0;
  // A text mode was set: the console is the screen again.
  virtual void show_text() = 0;
  // A picture set has been drawn in full (after present() of that frame);
  // set_files are the names of its files, one or two. A back end may keep
  // the frame by swapping it for another: the caller scans into whatever it
  // is left with afresh.
  virtual void screen_complete(platform::Frame& frame, const std::vector<std::string>& set_files) {
    (void)frame;
    (void)set_files;
  }
  // Pushes the host's keys into the keyboard buffer (platform::push_key);
  // wait true blocks until at least one arrives. False when no input source
  // is left.
  virtual bool pump_keys(bool wait) = 0;
  // Puts the host back as it was found (terminal modes, screens). Called on
  // every way out, possibly more than once.
  virtual void restore() {}
  // The run has ended: completes the work still in hand (snapshots being
  // written). False when some of it failed; the failure was named on
  // standard error.
  virtual bool finish() { return true; }
};

}  // namespace host
