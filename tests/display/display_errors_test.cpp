// A display that cannot be opened: the viewer says so in one line, naming the
// problem and the choices, and ends with status 1 before anything else.
#include <gtest/gtest.h>

#include <fstream>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using namespace display_harness;

TEST(DisplayErrors, OneLineNamingTheProblemAndTheChoicesThenStatusOne) {
  const std::string choices = " (choose auto, window, terminal, png:DIR or none)\n";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string line_start;  // what follows depends on the system only after this
  } cases[] = {
      {"WindowWithoutAServer",
       {{"TAVLO_DISPLAY", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       "tavlo: TAVLO_DISPLAY: window: no display server (neither DISPLAY nor WAYLAND_DISPLAY is "
       "set)"},
      {"WindowWithAServerThatDoesNotAnswer",
       {{"TAVLO_DISPLAY", "window"}, {"DISPLAY", ":9876"}, {"WAYLAND_DISPLAY", ""}},
       "tavlo: TAVLO_DISPLAY: window: the display server does not answer ("},
      {"TerminalWithoutATerminal",
       {{"TAVLO_DISPLAY", "terminal"}},
       "tavlo: TAVLO_DISPLAY: terminal: standard output is not a terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    auto env = c.env;
    env["SDL_VIDEODRIVER"] = "";
    env["ASAN_OPTIONS"] = sanitizer_options_for_display_servers();
    // Output goes to a file: for the terminal back end that is the problem.
    Child viewer({TAVLO_BINARY, "-W", "picture.pic"}, env, dir.path(), dir.path() / "output.txt");
    EXPECT_EQ(viewer.wait(), 1);
    std::ifstream in(dir.path() / "output.txt");
    const std::string output{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(output.rfind(c.line_start, 0), 0u) << output;
    EXPECT_TRUE(output.ends_with(choices)) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
}

}  // namespace
