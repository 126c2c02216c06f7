/*
 * Checks how file arguments are expanded into names, one next_match call at a time, against real
 * files in a temporary folder. A test stores patterns in the global settings, then steps a slot
 * and reads the name left in file_slots. The result is 0 for a match, 1 once the matches are used
 * up and 2 when the first search finds nothing. Slots remember their search between calls, so a
 * new pattern needs reset_file_slots first.
 */
#include "control/file_sets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "control/options.h"
#include "support/test_support.h"

namespace {

using tavlo::file_slots;
using tavlo::next_match;

class FileSetsTest : public ::testing::Test {
 protected:
  // Settings and slots are globals that outlive a test, so a search begun by an earlier one would
  // otherwise be continued here.
  void SetUp() override {
    tavlo::reset_settings();
    tavlo::reset_file_slots();
  }
  void set_patterns(const std::string& first, const std::string& second = {}) {
    tavlo::settings.file_patterns[0] = first;
    tavlo::settings.file_patterns[1] = second;
    tavlo::settings.file_count = second.empty() ? 1 : 2;
  }
  // Every name that slot 0 yields, until its first non-zero result.
  std::vector<std::string> all_matches(int& last_result) {
    // Names are collected as they come, because the next match overwrites the slot's name.
    std::vector<std::string> names;
    while ((last_result = next_match(0)) == 0) names.push_back(file_slots[0].name);
    return names;
  }
  test_support::TempDir dir;
};

TEST_F(FileSetsTest, PlainNameMatchesOnceThenEnds) {
  const std::string path = dir.write("ONE.PIC", {1}).string();
  set_patterns(path);
  EXPECT_EQ(next_match(0), 0);
  EXPECT_EQ(file_slots[0].name, path);
  EXPECT_EQ(next_match(0), 1);
  EXPECT_EQ(file_slots[0].name, path);  // left as it was
  EXPECT_EQ(next_match(0), 1);
}

// The names come back in alphabetical order although b.PIC is written before A.pic. The hidden
// file, the folder and the other extension are left out.
TEST_F(FileSetsTest, WildcardsMatchOrdinaryFilesWithoutRegardToCase) {
  for (const char* name : {"b.PIC", "A.pic", "c.Pic", "d.txt", ".hidden.pic"}) dir.write(name, {1});
  std::filesystem::create_directory(dir.path() / "dir.pic");
  const std::string base = dir.path().string() + "/";
  set_patterns(base + "*.pic");
  int last = -1;
  EXPECT_EQ(all_matches(last),
            (std::vector<std::string>{base + "A.pic", base + "b.PIC", base + "c.Pic"}));
  EXPECT_EQ(last, 1);
}

// A folder or hidden file does not match even when its name is typed in full. The slot still
// counts as started.
TEST_F(FileSetsTest, NothingToMatchGivesTwoAndKeepsTheName) {
  dir.write(".hidden.pic", {1});
  std::filesystem::create_directory(dir.path() / "dir.pic");
  const std::string base = dir.path().string() + "/";
  for (const std::string& pattern :
       {base + "none.pic", base + "dir.pic", base + ".hidden.pic", base + "nodir/*.*"}) {
    SCOPED_TRACE(pattern);
    tavlo::reset_file_slots();
    file_slots[0].name = "before";
    set_patterns(pattern);
    EXPECT_EQ(next_match(0), 2);
    EXPECT_EQ(file_slots[0].name, "before");
    EXPECT_TRUE(file_slots[0].started);
  }
}

// Slash, backslash and colon each end the directory part, which is kept with its separator. The
// file part takes its spelling from the disk: x.pic yields X.PIC.
TEST_F(FileSetsTest, NamesKeepTheDirectoryAsTyped) {
  dir.write("pics/X.PIC", {1});
  dir.write("B:/X.PIC", {1});
  const std::string root = dir.path().string();
  struct Case {
    std::string pattern;
    std::string directory;
  };
  const Case cases[] = {
      {root + "/pics/*.PIC", root + "/pics/"},
      {root + "/pics\\*.PIC", root + "/pics\\"},
      {root + "\\pics\\x.pic", root + "\\pics\\"},
      {root + "/B:*.PIC", root + "/B:"},  // a drive-like part is a folder here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    tavlo::reset_file_slots();
    set_patterns(c.pattern);
    ASSERT_EQ(next_match(0), 0);
    EXPECT_EQ(file_slots[0].directory, c.directory);
    EXPECT_EQ(file_slots[0].name, c.directory + "X.PIC");
    // The name opens the file that was found.
    const platform::FileHandle file = platform::dos_open_read(file_slots[0].name);
    EXPECT_NE(file, platform::no_file);
    platform::dos_close(file);
  }
}

TEST_F(FileSetsTest, TwoSlotsStepTheirOwnSearches) {
  for (const char* name : {"a1.pic", "a2.pic", "a3.pic", "b1.pic", "b2.pic"}) dir.write(name, {1});
  const std::string base = dir.path().string() + "/";
  set_patterns(base + "a*.pic", base + "b*.pic");
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(next_match(0), 0);
    ASSERT_EQ(next_match(1), 0);
    EXPECT_EQ(file_slots[0].name, base + "a" + std::to_string(i) + ".pic");
    EXPECT_EQ(file_slots[1].name, base + "b" + std::to_string(i) + ".pic");
  }
  // Slot 0 still has a3.pic, while slot 1 has run out after two.
  EXPECT_EQ(next_match(0), 0);
  EXPECT_EQ(next_match(1), 1);
}

TEST_F(FileSetsTest, LongNamesAreNeverCut) {
  const std::string long_name = std::string(200, 'L') + ".pic";
  const std::string path = dir.write(long_name, {1}).string();
  set_patterns(dir.path().string() + "/L*");
  ASSERT_EQ(next_match(0), 0);
  EXPECT_EQ(file_slots[0].name, path);
}

}  // namespace
