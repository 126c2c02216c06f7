// Snapshots into a folder where names were planted: a link at the
// temporary's name is never written through, and a snapshot name held by
// something other than a regular file is not replaced.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::quoted;

TEST(SnapshotLinks, APlantedLinkIsNeverFollowed) {
  test_support::TempDir dir;
  fs::copy_file(e2e::examples() / "hills.pic", dir.path() / "a.pic");
  fs::create_directories(dir.path() / "out");
  dir.write("victim", {'k', 'e', 'p', 't'});
  // The shell's process id is the viewer's once it execs: the link sits at
  // the name the snapshot's first temporary would have.
  const std::string run = "cd " + quoted(dir.path().string()) +
                          " && ln -s victim \"out/.a.png.$$.tmp\" && exec env -u TAVLO -u "
                          "COMSPEC TAVLO_DISPLAY=png:out " +
                          quoted(TAVLO_BINARY) + " -W0 a.pic </dev/null >/dev/null 2>&1";
  EXPECT_EQ(test_support::run_shell(run).status, 0);
  EXPECT_EQ(test_support::read_file(dir.path() / "victim"),
            (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  const auto png = test_support::read_file(dir.path() / "out/a.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');

  // A snapshot's name taken by a folder: one line, status 1, the folder kept.
  fs::remove(dir.path() / "out/a.png");
  fs::create_directory(dir.path() / "out/a.png");
  const auto held = test_support::run_shell(
      "cd " + quoted(dir.path().string()) + " && env -u TAVLO -u COMSPEC TAVLO_DISPLAY=png:out " +
      quoted(TAVLO_BINARY) + " -W0 a.pic </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(held.status, 1);
  EXPECT_EQ(held.output, "tavlo: cannot write 'out/a.png': not a regular file\n");
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/a.png"));
}

}  // namespace
