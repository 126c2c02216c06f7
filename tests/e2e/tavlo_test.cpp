// The built tavlo binary, run as a user would run it.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/fixtures.h"
#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

using e2e::banner;
using e2e::quoted;
using e2e::tavlo;

// Runs the program with settings and arguments given as shell text, then checks its exit status,
// what it printed and the files it left. The fixture gives each test an empty folder of its own,
// so a test writes the pictures it needs first, and a file found afterwards comes from that test
// alone. Waits are turned off with W0 except in the Escape test, which needs one.
class TavloBinary : public ::testing::Test {
 protected:
  test_support::TempDir dir;
};

TEST_F(TavloBinary, NoFileGivesBannerThenUsage) {
  const auto result = tavlo(dir.path(), "TAVLO_DISPLAY=none", "-W0");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output.substr(0, banner.size()), banner);
  EXPECT_NE(result.output.find("\nTAVLO [-(options)] filename [filename]\n\n"), std::string::npos);
  const std::string last = "  Pr:g:b: set r,g,b field position\n";
  // Must stop the test here: with a shorter output the subtraction below would wrap round and
  // substr would throw.
  ASSERT_GT(result.output.size(), last.size());
  EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
}

TEST_F(TavloBinary, MissingFile) {
  const auto result = tavlo(dir.path(), "TAVLO_DISPLAY=none", "-W0 missing.pic");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner + "Can't find file(s)\n");
}

TEST_F(TavloBinary, UnknownHostSettingIsOneLine) {
  for (const char* env : {"TAVLO_DISPLAY=bogus", "TAVLO_DISPLAY=none TAVLO_CARD=bogus"}) {
    SCOPED_TRACE(env);
    const auto result = tavlo(dir.path(), env, "-W0 a.pic");
    EXPECT_EQ(result.status, 1);
    // For empty output both sides of the next check would be npos and compare equal, so emptiness
    // has to be ruled out first. After that, a first newline at the last position means exactly
    // one line.
    ASSERT_FALSE(result.output.empty());
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
    EXPECT_EQ(result.output.find("PIC loader"), std::string::npos);
  }
}

TEST_F(TavloBinary, ShowsAPictureAndWritesItsSnapshot) {
  dir.write("sunset.pic", test_pictures::solid(64, 32, test_pictures::red));
  const auto result = tavlo(dir.path(), "TAVLO_DISPLAY=png:out", "-W0 sunset.pic");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, banner);
  // The test never creates out/ itself.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "out" / "sunset.png"));
}

TEST_F(TavloBinary, FileNamesNeverReachTheShell) {
  // With U the code-page tool runs through the shell; the names must not.
  const std::string name = "x;touch pwned1;$(touch pwned2)`touch pwned3`.pic";
  // The name tries a semicolon, $( ) and backquotes, each with a trap file of its own, so a
  // failure tells which one was run. quoted() below keeps the test's own shell from expanding
  // them.
  dir.write(name, test_pictures::solid(8, 2, test_pictures::red));
  const auto result = tavlo(dir.path(), "TAVLO_DISPLAY=none", "-W0 -U " + quoted(name));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, banner);
  for (const char* trap : {"pwned1", "pwned2", "pwned3"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() / trap)) << trap;
}

TEST_F(TavloBinary, EscapeFromStandardInputBreaks) {
  dir.write("a.pic", test_pictures::solid(16, 16, test_pictures::red));
  // 27 is the Escape character, the only byte the run can read from its input.
  dir.write("escape.key", {27});
  const auto result = tavlo(dir.path(), "TAVLO_DISPLAY=none", "-W a.pic", "< escape.key");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner + "break\n");
}

TEST_F(TavloBinary, OptionsFromTheEnvironment) {
  dir.write("a.pic", test_pictures::solid(16, 16, test_pictures::red));
  // Without a wait from TAVLO the default of five seconds would hold the run.
  const auto result = tavlo(dir.path(), "TAVLO_DISPLAY=none TAVLO='-W0 -I'", "a.pic");
  EXPECT_EQ(result.status, 0) << result.output;
  // The argument is just the file name, so a report can only come from the -I in TAVLO.
  EXPECT_NE(result.output.find("--- Picture info. ---\n  filename   : a.pic\n"), std::string::npos)
      << result.output;
}

}  // namespace
