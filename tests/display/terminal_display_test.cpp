// The terminal back end, end to end: the built viewer in a tmux pane, whose
// screen and terminal mode are read back after the viewer has shown the
// picture and after every way it can end.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using namespace display_harness;

// The words of stty -a that differ between a terminal as the shell left it
// and one still in the viewer's key mode.
std::set<std::string> terminal_flags(const std::string& stty) {
  std::set<std::string> flags;
  std::istringstream words(stty);
  std::string word;
  while (words >> word)
    for (const char* flag : {"icanon", "echo", "icrnl", "ixon", "iexten", "isig", "opost"})
      if (word == flag || word == std::string("-") + flag) flags.insert(word);
  return flags;
}

const std::set<std::string> sane_flags = {"icanon", "echo", "icrnl", "ixon",
                                          "iexten", "isig", "opost"};

class TerminalDisplay : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
    dir_.write("quads.pic", quadrant_picture());
  }

  // A pane that runs the viewer (symbols output unless the settings say
  // otherwise), then reports how the terminal was left. Its shell survives
  // the signals sent to the viewer.
  std::unique_ptr<Tmux> start_viewer(const std::string& settings = "TAVLO_TERMINAL=symbols",
                                     const std::string& words = "-W -C3 -X1:1 -Y1:1 quads.pic",
                                     int columns = 100, int rows = 40) {
    const std::string script =
        "trap : INT TERM HUP; cd " + quoted(dir_.path()) + " && env -u TAVLO_TERMINAL " + settings +
        " TAVLO_DISPLAY=terminal " + quoted(TAVLO_BINARY) + " " + words +
        " 2>errors.txt; (echo status=$?; stty -a; echo end-of-run) >report.txt; " +
        "exec sleep 600";
    std::filesystem::remove(dir_.path() / "report.txt");
    auto tmux = std::make_unique<Tmux>(script, columns, rows);
    EXPECT_TRUE(tmux->ok());
    return tmux;
  }

  // The whole picture is on the screen: its lowest row of cells shows the
  // white quadrant. Frames presented while the picture is still being drawn
  // show the cleared screen's black below the lines drawn so far.
  static bool picture_shown(const Tmux& tmux) {
    std::istringstream lines(tmux.capture(true));
    std::string lowest;
    for (std::string line; std::getline(lines, line);)
      if (line.find("8;2;") != std::string::npos) lowest = line;
    return lowest.find("255;255;255m") != std::string::npos;
  }

  // What the pane's shell wrote once the viewer had ended: its status and
  // the terminal's mode.
  std::string ended() const {
    std::string report;
    eventually([&] {
      std::ifstream in(dir_.path() / "report.txt");
      report.assign(std::istreambuf_iterator<char>(in), {});
      return report.find("end-of-run") != std::string::npos;
    });
    return report;
  }

  // After the run: the normal screen, cursor shown, the shell's terminal mode.
  static void expect_terminal_restored(const Tmux& tmux, const std::string& report) {
    EXPECT_EQ(tmux.run("display-message -p -t t '#{alternate_on} #{cursor_flag}'"), "0 1\n")
        << "alternate screen on / cursor shown";
    EXPECT_EQ(terminal_flags(report), sane_flags) << report;
  }

  std::string errors() const {
    std::ifstream in(dir_.path() / "errors.txt");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  test_support::TempDir dir_;
};

// The colours of the cells of one line of capture-pane -e, in order.
std::vector<std::string> colours_in(const std::string& line) {
  std::vector<std::string> colours;
  for (std::size_t at = line.find("8;2;"); at != std::string::npos; at = line.find("8;2;", at + 1))
    colours.push_back(line.substr(at + 4, line.find('m', at) - at - 4));
  return colours;
}

bool appears_before(const std::vector<std::string>& colours, const std::string& first,
                    const std::string& second) {
  const auto a = std::find(colours.begin(), colours.end(), first);
  const auto b = std::find(colours.begin(), colours.end(), second);
  return a != colours.end() && b != colours.end() && a < b;
}

TEST_F(TerminalDisplay, DrawsThePictureInColouredCellsAndEscRestoresTheTerminal) {
  const auto tmux = start_viewer();
  ASSERT_TRUE(eventually([&] { return picture_shown(*tmux); })) << tmux->capture(true);
  EXPECT_EQ(tmux->run("display-message -p -t t '#{alternate_on} #{cursor_flag}'"), "1 0\n")
      << "the picture is on the alternate screen, cursor hidden";

  // The quadrants in their places: red left of green in the upper half, blue
  // left of white in the lower half, each in its exact colour.
  std::istringstream lines(tmux->capture(true));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(colours_in(line));
  ASSERT_GE(rows.size(), 30u);
  EXPECT_TRUE(appears_before(rows[5], "255;0;0", "0;255;0")) << testing::PrintToString(rows[5]);
  EXPECT_TRUE(appears_before(rows[30], "0;0;255", "255;255;255"))
      << testing::PrintToString(rows[30]);

  tmux->run("send-keys -t t Escape");
  const std::string report = ended();
  EXPECT_NE(report.find("status=1"), std::string::npos) << report;
  const std::string screen = tmux->capture(false);
  EXPECT_NE(screen.find("Original PIC loader by Dunmoray\nbreak\n"), std::string::npos)
      << "the normal screen with the banner and the message:\n"
      << screen;
  expect_terminal_restored(*tmux, report);
}

TEST_F(TerminalDisplay, AnArrowKeyIsAnOrdinaryKeyNotEsc) {
  const auto tmux = start_viewer();
  ASSERT_TRUE(eventually([&] { return picture_shown(*tmux); }));
  tmux->run("send-keys -t t Up");
  const std::string report = ended();
  EXPECT_NE(report.find("status=0"), std::string::npos) << report;
  EXPECT_EQ(tmux->capture(false).find("break"), std::string::npos);
  expect_terminal_restored(*tmux, report);
}

// A 320 x 200 screen as a monitor showed it, 4:3 (its pixels 1.2 times as
// tall as wide), or with TAVLO_ASPECT=square at 16:10. tmux's cells are
// twice as tall as wide (16 x 32 pixels), so a picture of C columns and R rows
// of cells has the shape C : 2R; in 100 x 40 cells both fill the width.
TEST_F(TerminalDisplay, DrawsA200LineScreenAtFourByThree) {
  dir_.write("small.pic", quadrant_picture(320, 200));
  const struct {
    const char* settings;
    double shape;
  } cases[] = {{"TAVLO_TERMINAL=symbols", 4.0 / 3},
               {"TAVLO_TERMINAL=symbols TAVLO_ASPECT=square", 1.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const auto tmux = start_viewer(c.settings, "-W -M0 -X1:1 -Y1:1 small.pic");
    // Drawn in full: the lowest row of cells shows the white quadrant (a
    // shade darker in the 256-colour mode).
    std::vector<std::string> rows;
    eventually([&] {
      rows.clear();
      std::istringstream lines(tmux->capture(true));
      for (std::string line; std::getline(lines, line);)
        if (line.find("8;2;") != std::string::npos) rows.push_back(line);
      return !rows.empty() && rows.back().find("251;251;251m") != std::string::npos;
    });
    ASSERT_FALSE(rows.empty()) << tmux->capture(true);
    std::size_t columns = 0;
    std::istringstream plain(tmux->capture(false));
    for (std::string line; std::getline(plain, line);)
      columns =
          std::max(columns, line.size() - std::count_if(line.begin(), line.end(), [](char ch) {
                              return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
                            }));
    EXPECT_EQ(columns, 100u);
    const double shape = static_cast<double>(columns) / (2.0 * static_cast<double>(rows.size()));
    EXPECT_NEAR(shape, c.shape, c.shape * 0.03) << rows.size() << " rows of " << columns;
    tmux->run("send-keys -t t Escape");
    EXPECT_NE(ended().find("status=1"), std::string::npos);
  }
}

// Signals that end the viewer while it waits for a key leave the terminal as
// it was; the viewer still ends by the signal.
class TerminalSignals : public TerminalDisplay, public testing::WithParamInterface<int> {};

TEST_P(TerminalSignals, LeaveTheTerminalRestored) {
  const int signal_number = GetParam();
  const auto tmux = start_viewer();
  ASSERT_TRUE(eventually([&] { return picture_shown(*tmux); }));
  if (signal_number == SIGINT) {
    tmux->run("send-keys -t t C-c");  // as the user types it
  } else {
    const pid_t viewer = tmux->pane_child();
    ASSERT_GT(viewer, 0);
    ASSERT_EQ(kill(viewer, signal_number), 0);
  }
  const std::string report = ended();
  EXPECT_NE(report.find("status=" + std::to_string(128 + signal_number)), std::string::npos)
      << report;
  expect_terminal_restored(*tmux, report);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// A terminal that cannot take the picture: one line naming the problem and
// the display choices, status 1, the terminal untouched.
TEST_F(TerminalDisplay, TooSmallATerminalIsRefusedWithOneLine) {
  const struct {
    const char* settings;
    int columns, rows;
    const char* problem;
  } cases[] = {
      {"", 7, 20, "terminal: the terminal is too small (7 x 20 cells; at least 8 x 4 needed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const auto tmux = start_viewer(c.settings, "-W quads.pic", c.columns, c.rows);
    const std::string report = ended();
    EXPECT_NE(report.find("status=1"), std::string::npos) << report;
    EXPECT_EQ(errors(), std::string("tavlo: TAVLO_DISPLAY: ") + c.problem +
                            " (choose auto, window, terminal, png:DIR or none)\n");
    EXPECT_EQ(terminal_flags(report), sane_flags) << report;
  }
}

}  // namespace
