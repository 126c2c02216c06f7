// The png back end with its keys from a terminal: a snapshot that cannot be
// written ends the run with one line and status 1, and the terminal is left
// in the mode it was found in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "display_harness.h"
#include "support/test_support.h"

namespace {

using namespace display_harness;

TEST(PngDisplayOnATerminal, AFullDiskEndsTheRunWithTheTerminalRestored) {
  if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
  test_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  if (test_support::run_shell("unshare -rm sh -c " +
                              quoted("mount -t tmpfs tmpfs " + quoted(dir.path() / "out")))
          .status != 0)
    GTEST_SKIP() << "no mount namespace: unshare -rm cannot mount a tmpfs here";
  for (const char* name : {"a.pic", "b.pic", "c.pic"}) dir.write(name, quadrant_picture());

  // One page of disk: a.png fits, b.png does not; the run ends at c.
  const std::string viewer = "mount -t tmpfs -o size=4096 tmpfs out && exec env -u TAVLO " +
                             std::string("TAVLO_DISPLAY=png:out ") + quoted(TAVLO_BINARY) +
                             " -W0 '?.pic'";
  const std::string script = "cd " + quoted(dir.path()) +
                             " && before=$(stty -g); unshare -rm sh -c " + quoted(viewer) +
                             " 2>errors.txt; echo status=$? >report.txt; " +
                             "[ \"$(stty -g)\" = \"$before\" ] && echo restored >>report.txt; " +
                             "echo end-of-run >>report.txt; exec sleep 600";
  const Tmux tmux(script, 100, 40);
  ASSERT_TRUE(tmux.ok());
  std::string report;
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(dir.path() / "report.txt");
    report.assign(std::istreambuf_iterator<char>(in), {});
    return report.find("end-of-run") != std::string::npos;
  }));
  EXPECT_EQ(report, "status=1\nrestored\nend-of-run\n");
  std::ifstream errors(dir.path() / "errors.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errors), {}),
            "tavlo: cannot write 'out/b.png': No space left on device\n");
}

}  // namespace
