// tavlo: builds the host from the environment, runs the viewer on the
// emulated PC, and returns the viewer's exit status.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "control/flow.h"
#include "host/config.h"
#include "platform/exit.h"
#include "platform/video.h"

int main(int argc, char** argv) {
  std::string error;
  const auto config = host::read_host_config(error);
  if (!config) {
    std::fprintf(stderr, "tavlo: %s\n", error.c_str());
    return 1;
  }
  platform::install_card(*config->card);
  const auto display = host::open_display(*config, error);
  if (!display) {
    std::fprintf(stderr, "tavlo: %s\n", error.c_str());
    return 1;
  }
  host::connect_display(*display);

  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = 0;
  std::string failure_text;
  try {
    tavlo::run_viewer(words);
  } catch (const platform::RunEnded& end) {
    status = end.status;
  } catch (const std::exception& failure) {
    // Not an ending of the viewer's own: the host is still put back as found.
    failure_text = failure.what();
    status = 1;
  }
  platform::run_exit_cleanup();
  if (!display->finish()) status = 1;
  display->restore();
  std::fflush(stdout);
  if (!failure_text.empty()) std::fprintf(stderr, "tavlo: %s\n", failure_text.c_str());
  return status;
}
