// The end of a run. DOS ends a program with int 21h function 4Ch; here the
// ending is one exception, thrown by dos_exit and caught once, in main, which
// then runs the registered clean-up and returns the status.
#pragma once

#include <string>

namespace platform {

struct RunEnded {
  int status = 0;
  std::string message;  // the message printed just before, if any
};

[[noreturn]] void dos_exit(int status, std::string message = {});

// atexit(): false when the clean-up cannot be registered.
bool register_exit_cleanup(void (*cleanup)());
void run_exit_cleanup();  // runs and forgets the registered clean-ups, once

}  // namespace platform
