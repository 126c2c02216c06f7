// The Qt image plugins, installed for Qt 6 and Qt 5, through QImageReader
// in a Qt program of each (offscreen, with the environment the install
// printed): every example with the library's pixels, a scaled read as
// thumbnailers ask for, and bad files failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/desktop_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::quoted;

struct Read {
  int status = -1;
  std::string format;
  std::size_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::string errors;
};

class QtPlugin : public ::testing::TestWithParam<std::string> {
 protected:
  Read read(const fs::path& file, const std::string& size = "") {
    const fs::path out = dir_.path() / "out", errors = dir_.path() / "errors";
    Read r;
    r.status = test_support::run_shell(
                   desktop_test::root_environment() + "QT_QPA_PLATFORM=offscreen " + GetParam() +
                   " " + quoted(file) + " " + size + " > " + quoted(out) + " 2> " + quoted(errors))
                   .status;
    r.errors = desktop_test::text_of(errors);
    const std::vector<uint8_t> bytes = test_support::read_file(out);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t line = text.find('\n');
    if (r.status != 0 || line == std::string::npos) return r;
    char format[16] = {};
    std::sscanf(text.c_str(), "%15s %zu %zu", format, &r.width, &r.height);
    r.format = format;
    r.rgb.assign(bytes.begin() + std::ptrdiff_t(line) + 1, bytes.end());
    return r;
  }
  test_support::TempDir dir_;
};

TEST_P(QtPlugin, ReadsEveryExampleWithTheLibrarysPixels) {
  for (const auto& example : desktop_test::examples()) {
    SCOPED_TRACE(example.name);
    const fs::path file = dir_.write("picture.dat", example.bytes);  // known by content
    const Read whole = read(file);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    EXPECT_EQ(whole.format, "pic");
    const convert::RgbImage want = desktop_test::expected(example.bytes, 0);
    ASSERT_EQ(whole.width, want.width);
    ASSERT_EQ(whole.height, want.height);
    EXPECT_TRUE(whole.rgb == want.rgb);

    const Read scaled = read(file, "96 54");
    ASSERT_EQ(scaled.status, 0) << scaled.errors;
    ASSERT_EQ(scaled.width, 96u);
    ASSERT_EQ(scaled.height, 54u);
    EXPECT_TRUE(scaled.rgb == desktop_test::expected_at(example.bytes, 96, 54).rgb);
  }
}

TEST_P(QtPlugin, BadFilesFailWithTheReasonInQtsLog) {
  const auto hills = desktop_test::examples()[2].bytes;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"cut.pic",
       {hills.begin(), hills.begin() + hills.size() / 2},
       "the file ends before the picture"},
      {"huge.pic", desktop_test::huge_header(), "65535 x 65535 is over the size limit"},
      // Not PIC files by the rule of the type: no 1Ah and 0 in a row.
      {"random.pic", desktop_test::random_behind_pic(), "Unsupported image format"},
      {"random-picture.pic", desktop_test::random_picture(), "the file ends before the picture"},
      {"big.pic", desktop_test::big_header(), "the file ends before the picture"},
      {"note.txt",
       {'P', 'I', 'C', 'K', ' ', 'u', 'p', ' ', 'm', 'i', 'l', 'k', '\n'},
       "Unsupported image format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(dir_.write(c.name, c.bytes));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(c.reason), std::string::npos) << r.errors;
  }
}

// The reader of each Qt the build found, as the build lists them.
std::vector<std::string> readers() {
  std::vector<std::string> out;
  std::string list = TAVLO_QT_READERS;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    out.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EachQt, QtPlugin, ::testing::ValuesIn(readers()));

}  // namespace
