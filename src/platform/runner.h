// The command runner: a fixed command line run through the command
// interpreter that COMSPEC names (or /bin/sh), as the C library's system()
// does on DOS. ">NUL" sends both output streams to the null device.
#pragma once

#include <string>

namespace platform {

// The interpreter's status, or -1 when it could not be started; reason is
// then the errno value that says why (ENOENT, ENOMEM, ...).
int run_command(const std::string& line, int& reason);

}  // namespace platform
