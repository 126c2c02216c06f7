// The command runner, as the C library's system() on DOS: the command line
// goes to the interpreter COMSPEC names (here /bin/sh when it is unset), with
// its switch for "run this line". posix_spawn reports why an interpreter
// could not be started, which system() would hide.
#include "platform/runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/host_hooks.h"

extern char** environ;

namespace platform {

namespace {

// A trailing ">NUL" (the DOS null device) comes off the line; the output
// then goes to the host's null device instead.
bool take_null_redirection(std::string& line) {
  std::size_t end = line.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  ++end;
  constexpr std::string_view device = ">NUL";
  if (end < device.size()) return false;
  for (std::size_t i = 0; i < device.size(); ++i) {
    const char c = line[end - device.size() + i];
    if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != device[i]) return false;
  }
  line.erase(end - device.size());
  return true;
}

}  // namespace

int run_command(const std::string& line, int& reason) {
  if (host_hooks().run_command) return host_hooks().run_command(line, reason);
  reason = 0;
  const char* comspec = std::getenv("COMSPEC");
  const std::string interpreter = comspec && *comspec ? comspec : "/bin/sh";
  std::string command = line;
  const bool to_null = take_null_redirection(command);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (to_null) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  char switch_run[] = "-c";
  char* argv[] = {const_cast<char*>(interpreter.c_str()), switch_run, command.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, interpreter.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    reason = error;
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      reason = errno;
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);  // as a shell reports a command ended by a signal
}

}  // namespace platform
