// What this run has changed on the user's terminal (its input mode, the
// alternate screen, the cursor), held so that every way out puts it back: a
// normal end, the viewer's own stops (through restore()), and the signals
// that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT), whose
// handlers restore with async-signal-safe calls only and then end the process
// with the signal's default action. A stop (SIGTSTP) hands the terminal back
// while stopped and takes it again on resumption.
#pragma once

#include <termios.h>

namespace host {

// The terminal on fd was found in mode `found` and is now in mode `set`.
void terminal_mode_changed(int fd, const termios& found, const termios& set);
// Puts the input mode back as it was found (if it was changed).
void restore_terminal_mode();

// The alternate screen with the cursor hidden, on the terminal at fd.
void enter_alternate_screen(int fd);
// Back on the normal screen, cursor shown (if the alternate one was entered).
void leave_alternate_screen();
bool alternate_screen_active();

// Everything above put back. Async-signal-safe; harmless when repeated.
void restore_terminal();

// True once after the terminal's size changed (SIGWINCH) or the process came
// back from a stop: whatever was drawn must be drawn again.
bool take_redraw_request();

// Forgets every change without touching the terminal, and puts the signal
// handlers back as they were. For tests.
void reset_terminal_restore();

}  // namespace host
