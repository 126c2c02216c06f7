// The window and terminal back ends are modules, opened at run time only when
// one of them is chosen, so that a run without them loads neither SDL2 nor
// libchafa (nor what those load in turn). A module takes the host's and the
// emulated PC's functions from the program itself.
#pragma once

#include <memory>
#include <string>

#include "host/config.h"

namespace host {

// The back end of the module, opened; nullptr with one line in error when the
// module cannot be found or loaded, or the back end cannot be opened. The
// module stays loaded for the rest of the run.
std::unique_ptr<Display> load_window_display(Aspect aspect, std::string& error);
std::unique_ptr<Display> load_terminal_display(TerminalOutput output, Aspect aspect,
                                               std::string& error);

// What each module holds (tests link them into their own program).
std::unique_ptr<Display> make_window_display(Aspect aspect, std::string& error);
std::unique_ptr<Display> make_terminal_display(TerminalOutput output, Aspect aspect,
                                               std::string& error);

}  // namespace host

// Each module's entry point, looked up by name when it is loaded.
extern "C" {
host::Display* tavlo_open_window_display(host::Aspect aspect, std::string& error);
host::Display* tavlo_open_terminal_display(host::TerminalOutput output, host::Aspect aspect,
                                           std::string& error);
}
