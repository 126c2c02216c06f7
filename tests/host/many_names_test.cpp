// More file names than the viewer takes (what a shell makes of an unquoted
// pattern): the run is today's, the first two as a pair, with one line on
// standard error first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run_viewer(const fs::path& dir, const std::string& words) {
  const fs::path err = dir / "stderr.txt";
  const auto result = test_support::run_shell("cd '" + dir.string() +
                                              "' && TAVLO= TAVLO_DISPLAY=none '" TAVLO_BINARY "' " +
                                              words + " </dev/null 2>'" + err.string() + "'");
  std::ifstream in(err);
  return {result.status, result.output, {std::istreambuf_iterator<char>(in), {}}};
}

TEST(ManyNames, AHintOnStandardErrorAndTheRunOfTheFirstTwo) {
  test_support::TempDir dir;
  for (const char* name : {"hills.pic", "fractal.pic", "wheel.pic", "plasma.pic"})
    fs::copy_file(fs::path(TAVLO_SOURCE_DIR) / "examples" / name, dir.path() / name);

  const Outcome pair = run_viewer(dir.path(), "-W0 -I hills.pic fractal.pic");
  ASSERT_EQ(pair.status, 0) << pair.out << pair.err;
  EXPECT_EQ(pair.err, "");
  EXPECT_NE(pair.out.find("hills.pic"), std::string::npos) << pair.out;

  const struct {
    const char* words;
    const char* hint;  // nullptr: nothing on standard error
  } cases[] = {
      {"-W0 -I hills.pic fractal.pic wheel.pic", "3 file names given"},
      {"-W0 hills.pic -I fractal.pic wheel.pic plasma.pic", "4 file names given"},
      {"-W0 -I -A hills.pic fractal.pic", nullptr},  // option words are not names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const Outcome run = run_viewer(dir.path(), c.words);
    EXPECT_EQ(run.status, pair.status);
    EXPECT_EQ(run.out, pair.out);  // byte for byte today's run of the first two
    if (!c.hint) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.err, std::string("tavlo: ") + c.hint +
                           "; only the first two are shown, as a pair (to step through every "
                           "match of a pattern, quote it: tavlo '*.pic')\n");
  }

  const Outcome one = run_viewer(dir.path(), "-W0 hills.pic");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
}

}  // namespace
