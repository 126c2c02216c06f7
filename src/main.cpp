// tavlo: builds the host from the environment, runs the viewer on the
// emulated PC, and returns the viewer's exit status.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "control/flow.h"
#include "control/options.h"
#include "host/config.h"
#include "platform/exit.h"
#include "platform/video.h"

namespace {

// The viewer takes two file arguments; more are what a shell makes of an
// unquoted pattern. The run goes on as ever, with a word on how to see them all.
void hint_at_many_names(const std::vector<std::string>& words) {
  const auto names = std::count_if(words.begin(), words.end(), [](const std::string& word) {
    return !tavlo::is_option_word(word);
  });
  if (names <= 2) return;
  std::fprintf(stderr,
               "tavlo: %td file names given; only the first two are shown, as a pair "
               "(to step through every match of a pattern, quote it: tavlo '*.pic')\n",
               names);
}

}  // namespace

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
  hint_at_many_names(words);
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
