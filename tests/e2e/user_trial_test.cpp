// Runs a user tried by hand: a wildcard batch over a real folder whose
// names are awkward on this host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// A name holding "\" or ":" is a file name on this host, not a directory
// part. A pattern that matches it must not stop the batch with "File can not
// open": every picture of the folder that can be shown is shown.
TEST(UserTrial, WildcardBatchSurvivesNamesWithDirectoryCharacters) {
  for (const std::string odd : {"b\\c.pic", "b:c.pic"}) {
    SCOPED_TRACE(odd);
    test_support::TempDir dir;
    fs::copy_file(examples() / "wheel.pic", dir.path() / "a.pic");
    fs::copy_file(examples() / "wheel.pic", dir.path() / odd);
    const Shown shown = show(dir.path(), dir.path() / "png", "svga", quoted("*.pic"));
    EXPECT_EQ(shown.result.status, 0) << shown.result.output;
    EXPECT_EQ(shown.result.output.find("File can not open"), std::string::npos)
        << shown.result.output;
    const auto names = shown.snapshot_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "a.png"), names.end());
  }
}

}  // namespace
