/*
 * Searches and opens real files in a temporary folder through the DOS-style calls and checks
 * names, sizes, bytes and error codes. The search helper drives find-first and then find-next on
 * one record, which carries the position between calls, and gives back the names. The fixture
 * fills the folder with entries that differ in case, kind and visibility. The later tests open
 * files by path or from memory and read through handles, each of which keeps its own read position
 * until it is closed.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Every name a search gives, in order, or the error of the first search.
std::vector<std::string> search(const std::string& pattern, uint8_t mask = 0) {
  // The record must stay the same object from the first call to the last, since find-next takes
  // nothing else.
  platform::FindRecord record;
  std::vector<std::string> names;
  int result = platform::dos_find_first(pattern, mask, record);
  // A failed first search must be "file not found"; a search that began well ends with "no more
  // files" instead.
  if (result != 0) {
    EXPECT_EQ(result, platform::dos_file_not_found);
    return {"<none>"};
  }
  while (result == 0) {
    names.push_back(record.name);
    result = platform::dos_find_next(record);
  }
  EXPECT_EQ(result, platform::dos_no_more_files);
  // Asking again after the end gives the same code, not a stale name.
  EXPECT_EQ(platform::dos_find_next(record), platform::dos_no_more_files);
  return names;
}

class DirectorySearch : public testing::Test {
 protected:
  // A.PIC and a.pic are two files here, so the temporary folder needs a case-sensitive file
  // system.
  void SetUp() override {
    for (const char* name : {"b.pic", "A.PIC", "c.Pic", "a.pic", "noext", "ab.pic.bak",
                             ".hidden.pic", "sub/inner.pic"})
      dir.write(name, {1, 2, 3});
    fs::create_directory(dir.path() / "folder.pic");
    fs::create_symlink(dir.path() / "b.pic", dir.path() / "link.pic");
    // The target is never created, so the link exists but leads to no file.
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.pic");
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "dirlink.pic");
    mkfifo((dir.path() / "fifo.pic").c_str(), 0600);
  }
  std::string in(const std::string& pattern) const { return dir.path().string() + "/" + pattern; }
  test_support::TempDir dir;
};

TEST_F(DirectorySearch, PatternsMatchRegularFilesSortedWithoutRegardToCase) {
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.pic", {"A.PIC", "a.pic", "b.pic", "c.Pic", "link.pic"}},
      {"*.PIC", {"A.PIC", "a.pic", "b.pic", "c.Pic", "link.pic"}},
      {"?.pic", {"A.PIC", "a.pic", "b.pic", "c.Pic"}},
      {"a*", {"A.PIC", "a.pic", "ab.pic.bak"}},
      {"*.*", {"A.PIC", "a.pic", "ab.pic.bak", "b.pic", "c.Pic", "link.pic", "noext"}},
      {"*", {"A.PIC", "a.pic", "ab.pic.bak", "b.pic", "c.Pic", "link.pic", "noext"}},
      {"noext.*", {"noext"}},
      {"B.PIC", {"b.pic"}},
      {"*C", {"A.PIC", "a.pic", "b.pic", "c.Pic", "link.pic"}},
      {"*x", {"<none>"}},
      {"??.pic", {"<none>"}},
      {".hidden.pic", {"<none>"}},
      {"folder.pic", {"<none>"}},
      {"fifo.pic", {"<none>"}},
      {"dangling.pic", {"<none>"}},
      {"inner.pic", {"<none>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(in(c.pattern)), c.names) << c.pattern;
}

TEST_F(DirectorySearch, DirectoryPartEndsAtASlashOrAColon) {
  // A backslash separates folders as a slash does, and the record holds the bare name without its
  // folder.
  EXPECT_EQ(search(dir.path().string() + "\\sub\\*.PIC"), std::vector<std::string>{"inner.pic"});
  EXPECT_EQ(search(in("sub/inner.pic")), std::vector<std::string>{"inner.pic"});
  EXPECT_EQ(search(in("nowhere/*.pic")), std::vector<std::string>{"<none>"});
  EXPECT_EQ(search(in("b.pic/*")), std::vector<std::string>{"<none>"});

  // "B:NAME" is NAME in the folder "B:", for the search and the open alike.
  dir.write("B:/drive.pic", {4});
  // This file has the colon in its own name and holds 5, while the one in the folder "B:" holds 4.
  // Reading 4 below proves that the folder was used.
  dir.write("B:drive.pic", {5});
  EXPECT_EQ(search(in("B:*.PIC")), std::vector<std::string>{"drive.pic"});
  const platform::FileHandle file = platform::dos_open_read(in("B:drive.pic"));
  ASSERT_NE(file, platform::no_file);
  uint8_t byte = 0;
  EXPECT_EQ(platform::dos_read(file, &byte, 1), 1);
  EXPECT_EQ(byte, 4);
  platform::dos_close(file);
}

TEST_F(DirectorySearch, RecordTellsTheSizeAndMaskBitsWidenTheSearch) {
  platform::FindRecord record;
  // Two names match without regard to case; the record holds A.PIC, the first in sorted order.
  ASSERT_EQ(platform::dos_find_first(in("A.PIC"), 0, record), 0);
  EXPECT_EQ(record.size, 3u);
  EXPECT_EQ(record.name, "A.PIC");
  // Bit 0x10 adds folders and links to folders to the regular files. The fifo and the dangling
  // link stay out.
  EXPECT_EQ(search(in("*.pic"), 0x10),
            (std::vector<std::string>{"A.PIC", "a.pic", "b.pic", "c.Pic", "dirlink.pic",
                                      "folder.pic", "link.pic"}));
  // Dot files need bit 0x02; with mask 0 the same file was not found.
  EXPECT_EQ(search(in(".h*"), 0x02), std::vector<std::string>{".hidden.pic"});
}

TEST(Files, NamesWithShellCharactersOpenAsTheyAre) {
  test_support::TempDir dir;
  const std::vector<std::string> names = {"two words.pic", "it's \"quoted\".pic", "a;rm -rf x.pic",
                                          "$HOME $(id).pic", "back`tick`.pic"};
  // Each file starts with its own index, so opening the wrong one shows in the first byte read.
  for (std::size_t i = 0; i < names.size(); ++i)
    dir.write(names[i], {static_cast<uint8_t>(i), 0xAA});
  const auto found = search(dir.path().string() + "/*.pic");
  EXPECT_EQ(found.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const platform::FileHandle file = platform::dos_open_read(dir.path().string() + "/" + names[i]);
    ASSERT_NE(file, platform::no_file) << names[i];
    uint8_t bytes[4] = {};
    EXPECT_EQ(platform::dos_read(file, bytes, sizeof bytes), 2);
    EXPECT_EQ(bytes[0], i);
    // At the end of the file a read gives 0, while a bad handle gives -1.
    EXPECT_EQ(platform::dos_read(file, bytes, sizeof bytes), 0);
    platform::dos_close(file);
  }
}

TEST(Files, OpensRegularFilesOnlyAndReadsBackslashAsSlash) {
  test_support::TempDir dir;
  dir.write("sub/x.pic", {7, 8, 9});
  const platform::FileHandle file = platform::dos_open_read(dir.path().string() + "\\sub\\x.pic");
  ASSERT_NE(file, platform::no_file);
  uint8_t bytes[2];
  EXPECT_EQ(platform::dos_read(file, bytes, 2), 2);
  // Three bytes read two at a time give 2 and then 1; only bytes[0] is new after the second read.
  EXPECT_EQ(platform::dos_read(file, bytes, 2), 1);
  EXPECT_EQ(bytes[0], 9);
  platform::dos_close(file);
  EXPECT_EQ(platform::dos_read(file, bytes, 2), -1) << "a closed handle";

  // Nothing ever writes to this fifo, so a plain blocking open for reading would hang the test.
  mkfifo((dir.path() / "fifo.pic").c_str(), 0600);
  EXPECT_EQ(platform::dos_open_read((dir.path() / "sub").string()), platform::no_file);
  EXPECT_EQ(platform::dos_open_read((dir.path() / "fifo.pic").string()), platform::no_file);
  EXPECT_EQ(platform::dos_open_read((dir.path() / "none.pic").string()), platform::no_file);
  EXPECT_EQ(platform::dos_read(platform::no_file, bytes, 2), -1);
}

TEST(Files, MemoryFilesReadLikeFilesAndHandlesStayApart) {
  const uint8_t first[5] = {1, 2, 3, 4, 5};
  const uint8_t second[1] = {42};
  const platform::FileHandle a = platform::open_memory_file(first);
  const platform::FileHandle b = platform::open_memory_file(second);
  EXPECT_NE(a, b);
  uint8_t bytes[4];
  EXPECT_EQ(platform::dos_read(a, bytes, 4), 4);
  EXPECT_EQ(platform::dos_read(b, bytes, 4), 1);
  EXPECT_EQ(bytes[0], 42);
  // The read of b in between does not move a: four of its five bytes are gone, so one is left, the
  // 5.
  EXPECT_EQ(platform::dos_read(a, bytes, 4), 1);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(platform::dos_read(a, bytes, 4), 0);
  platform::dos_close(a);
  platform::dos_close(b);
  EXPECT_EQ(platform::dos_read(a, bytes, 4), -1);
}

}  // namespace
