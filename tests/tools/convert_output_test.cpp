// How tavlo-convert writes its files and its lines: output folders made
// without following links, temporaries, -O in place, the
// system's reasons for a failed write, and names made printable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "convert/output_file.h"
#include "convert/printable.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The iteration order of a folder is unspecified, so the names are sorted to be compared with a
// fixed list. Names that start with a dot are listed too, so a leftover temporary would show.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Printable, ControlBytesAndBrokenUtf8BecomeEscapes) {
  // A backslash is doubled so that a name holding the two characters \n cannot be mistaken for one
  // holding a newline. In broken UTF-8 only the bytes that do not fit are escaped: after 97, the
  // 5B is still shown as "[".
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain/name.pic", "plain/name.pic"},
      {"two\nlines.pic", "two\\nlines.pic"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {"\x1b[31mred\x1b[0m.pic", "\\x1b[31mred\\x1b[0m.pic"},
      {"back\\slash", "back\\\\slash"},
      {"del\x7f", "del\\x7f"},
      {"夕焼け.pic", "夕焼け.pic"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // C1 control (CSI) in UTF-8
      {"\x9b"
       "2J",
       "\\x9b2J"},                             // the same as one raw byte
      {"sjis\x97\x5b.pic", "sjis\\x97[.pic"},  // not UTF-8
      {"cut\xe5\xa4", "cut\\xe5\\xa4"},        // a sequence cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
      {"\xc0\xaf", "\\xc0\\xaf"},              // an overlong "/"
  };
  for (const auto& c : cases) EXPECT_EQ(convert::printable(c.text), c.shown) << c.shown;
}

TEST(OutputFile, FoldersAreMadeBelowTheRootAndALinkOnTheWayIsNamed) {
  test_support::TempDir dir;
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directories(dir.path() / "out");
  // out/sub leads to elsewhere, so a folder made through it would turn up there; the emptiness
  // check below looks for that.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out" / "sub");
  convert::Fd folder;
  std::string error;
  ASSERT_TRUE(convert::open_output_folder(dir.path() / "out", "new/deeper", folder, error))
      << error;
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/new/deeper"));
  // The error names the link itself, out/sub, and not the deeper folder that was asked for.
  EXPECT_FALSE(convert::open_output_folder(dir.path() / "out", "sub/deeper", folder, error));
  EXPECT_EQ(error, "cannot write in " + (dir.path() / "out/sub").string() +
                       ": a symbolic link, not followed");
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  dir.write("out/file", {'x'});
  EXPECT_FALSE(convert::open_output_folder(dir.path() / "out", "file/x", folder, error));
  EXPECT_EQ(error, "cannot write in " + (dir.path() / "out/file").string() + ": Not a directory");
}

TEST(OutputFile, ARenamedWriteLeavesOnlyThePngAndReplacesOnlyARegularFile) {
  test_support::TempDir dir;
  convert::Fd folder;
  std::string error;
  // An empty relative path opens the root folder itself.
  ASSERT_TRUE(convert::open_output_folder(dir.path(), {}, folder, error)) << error;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(convert::write_by_rename(folder, "a.png", dir.path() / "a.png", bytes, error));
  EXPECT_EQ(test_support::read_file(dir.path() / "a.png"), bytes);
  // A temporary made with mode 0600, as mkstemp does, would keep that mode after the rename and
  // fail here. The check needs a umask that leaves others the read bit, such as 022.
  EXPECT_EQ(fs::status(dir.path() / "a.png").permissions() & fs::perms::others_read,
            fs::perms::others_read)
      << "made as open(2) makes files, by the umask";
  // The second write is shorter than the first, so any byte left from the old file would show.
  ASSERT_TRUE(convert::write_by_rename(folder, "a.png", dir.path() / "a.png", {9}, error));
  EXPECT_EQ(test_support::read_file(dir.path() / "a.png"), std::vector<uint8_t>{9});

  dir.write("target", {7});
  fs::create_symlink(dir.path() / "target", dir.path() / "link.png");
  // A bare rename would put the PNG in the place of the link, so the link has to be noticed before
  // that step. Both the link and its target must come out unchanged.
  EXPECT_FALSE(convert::write_by_rename(folder, "link.png", dir.path() / "link.png", bytes, error));
  EXPECT_EQ(error,
            (dir.path() / "link.png").string() + " is a symbolic link, not followed: not replaced");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
  EXPECT_EQ(test_support::read_file(dir.path() / "target"), std::vector<uint8_t>{7});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.png", "link.png", "target"}))
      << "no temporary left";
}

TEST(OutputFile, InPlaceKeepsTheFileAProgramHoldsOpenAndRefusesAnythingElse) {
  test_support::TempDir dir;
  const fs::path path = dir.write("thumb.png", {});
  // Opened before any write, this descriptor stays with the original file. It sees the new bytes
  // only if that same file is written, not if another is renamed over it.
  const int held = open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  const std::vector<uint8_t> bytes = {'P', 'N', 'G'};
  std::string error;
  dir.write("longer", std::vector<uint8_t>(100, 'x'));
  // Grows the file to 100 bytes first. Without a cut to the new size, pread would fill all 8 bytes
  // of its buffer, "PNG" and five x, instead of returning 3.
  fs::copy_file(dir.path() / "longer", path, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(convert::write_in_place(path, bytes, error)) << error;
  char read_back[8] = {};
  EXPECT_EQ(pread(held, read_back, sizeof read_back, 0), 3) << "cut to the new size";
  EXPECT_EQ(std::string(read_back, 3), "PNG");
  close(held);
  ASSERT_TRUE(convert::write_in_place(dir.path() / "new.png", bytes, error)) << error;
  EXPECT_EQ(test_support::read_file(dir.path() / "new.png"), bytes);

  // Opening a FIFO for writing normally blocks until a reader comes, and there is none here, so
  // the refusal must also come without waiting.
  mkfifo((dir.path() / "fifo").c_str(), 0600);
  fs::create_symlink(path, dir.path() / "link");
  for (const char* name : {"fifo", "link"}) {
    EXPECT_FALSE(convert::write_in_place(dir.path() / name, bytes, error)) << name;
    EXPECT_NE(error.find(name == std::string("fifo") ? "not a regular file" : "a symbolic link"),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(fs::status(dir.path() / "fifo").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
}

TEST(OutputFile, AFailedWriteGivesTheSystemsReason) {
  // Each write to /dev/full fails with ENOSPC. write_all must leave errno as the failed write set
  // it, since its callers take the reason from there.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(convert::write_all(full, {1, 2, 3}));
  EXPECT_EQ(errno, ENOSPC);
  close(full);
}

}  // namespace
