// The install laid out as a system install (the fixture's prefix has the
// layout /usr has, multiarch folders included), used by the clients people
// run: gdk-pixbuf-thumbnailer and gdk-pixbuf-pixdata through the loader,
// GIO for the MIME type and the default application. Each is given only
// the environment the install printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "desktop/desktop_support.h"
#include "encoder/png_io.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::quoted;
using desktop_test::root;

// The environment text goes straight in front of the command, so its assignments hold for one
// simple command only; a second command joined with && would run without them. Standard error is
// folded into the output, where the tests look for messages and which they print when a check
// fails.
std::string in_root_environment(const std::string& command) {
  return desktop_test::root_environment() + command + " 2>&1";
}

// Checks the installed tree itself, without running a client: first that the files exist, then
// that the texts the desktop reads name them correctly.
TEST(SystemInstall, LaysOutTheFilesAsTheSystemKeepsItsOwn) {
  // Where gdk-pixbuf and each Qt keep their modules, relative to /usr.
  for (const char* file :
       {"lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-tavlo-pic.so",
        "lib/x86_64-linux-gnu/qt6/plugins/imageformats/libqtavlopic.so",
        "lib/x86_64-linux-gnu/qt5/plugins/imageformats/libqtavlopic.so",
        "share/mime/packages/tavlo-pic.xml", "share/thumbnailers/tavlo-pic.thumbnailer",
        "share/applications/tavlo.desktop", "share/icons/hicolor/scalable/apps/tavlo.svg",
        "share/icons/hicolor/scalable/mimetypes/image-x-tavlo-pic.svg", "bin/tavlo",
        "bin/tavlo-convert"})
    EXPECT_TRUE(fs::exists(root() / file)) << file;
  const std::string cache =
      desktop_test::text_of(root() / "lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache");
  // The pattern spans a line break: the quoted module path ends one line of the cache and the
  // quoted format name opens the next, so this also proves that the entry belongs to this module.
  EXPECT_NE(cache.find("libpixbufloader-tavlo-pic.so\"\n\"tavlo-pic\""), std::string::npos);
  // Each module in the system's own folder must be listed too. The slash before the name and the
  // quote after it make the whole file name match, not the tail of a longer one.
  for (const auto& entry : fs::directory_iterator(TAVLO_GDK_PIXBUF_MODULEDIR))
    EXPECT_NE(cache.find("/" + entry.path().filename().string() + "\""), std::string::npos)
        << entry.path() << ": the system's loaders stay usable through this cache";
  EXPECT_NE(desktop_test::text_of(root() / "share/thumbnailers/tavlo-pic.thumbnailer")
                .find("Exec=tavlo-convert -s %s -O %o -- %i\n"),
            std::string::npos);
  // The printed environment names each of the three.
  const std::string environment = desktop_test::root_environment();
  for (const char* name : {"GDK_PIXBUF_MODULE_FILE=", "XDG_DATA_DIRS=", "QT_PLUGIN_PATH="})
    EXPECT_NE(environment.find(name), std::string::npos) << name;
}

// Takes each example through three routes: a thumbnail at full size, one at 128, and the raw
// pixbuf. The first and last must equal the library's pixels exactly; the reduced one is compared
// by size alone.
TEST(SystemInstall, GdkPixbufProgramsShowEveryExampleWithTheLibrarysPixels) {
  test_support::TempDir dir;
  for (const auto& example : desktop_test::examples()) {
    SCOPED_TRACE(example.name);
    // Under a name that says nothing: known by its content.
    const fs::path file = dir.write("picture.dat", example.bytes);
    const convert::RgbImage want = desktop_test::expected(example.bytes, 0);

    // A thumbnail of the whole picture's size.
    const fs::path png = dir.path() / "thumbnail.png";
    // The -s option bounds the longer side, so passing the picture's own longer side leaves the
    // scale at 1 and allows an exact comparison. A 640 x 480 picture would be asked for with -s
    // 640.
    const std::string size = std::to_string(std::max(want.width, want.height));
    const auto thumbnailed = test_support::run_shell(in_root_environment(
        "gdk-pixbuf-thumbnailer -s " + size + " " + quoted(file) + " " + quoted(png)));
    ASSERT_EQ(thumbnailed.status, 0) << thumbnailed.output;
    const pic_encoder::Image got = pic_encoder::read_png(png, 4096, 4096);
    ASSERT_EQ(std::size_t(got.width), want.width);
    ASSERT_EQ(std::size_t(got.height), want.height);
    EXPECT_TRUE(got.rgb == want.rgb);

    // A thumbnail: the shape tavlo-convert gives, within gdk-pixbuf's rounding.
    const auto small = test_support::run_shell(
        in_root_environment("gdk-pixbuf-thumbnailer -s 128 " + quoted(file) + " " + quoted(png)));
    // This run writes over the full-size thumbnail at the same path. Without the status check a
    // failed run would leave that older file to be read as the small one.
    ASSERT_EQ(small.status, 0) << small.output;
    const pic_encoder::Image thumb = pic_encoder::read_png(png, 4096, 4096);
    const convert::RgbImage fitted = desktop_test::expected(example.bytes, 128);
    // The shorter side seldom comes out whole, and the two programs may round it differently: 300
    // x 200 fitted to 128 gives 85.33 rows, so 85 and 86 are both accepted.
    EXPECT_NEAR(thumb.width, double(fitted.width), 1.0);
    EXPECT_NEAR(thumb.height, double(fitted.height), 1.0);

    // gdk-pixbuf-pixdata writes the pixbuf it loaded: a 24-byte header,
    // then the rows, each padded to the row stride.
    const fs::path pixdata = dir.path() / "picture.pixdata";
    const auto dumped = test_support::run_shell(
        in_root_environment("gdk-pixbuf-pixdata " + quoted(file) + " " + quoted(pixdata)));
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    const std::vector<uint8_t> data = test_support::read_file(pixdata);
    // The header words read below reach up to byte 23, so this must hold before the first of them
    // is read.
    ASSERT_GE(data.size(), 24u);
    // Reads a big-endian 32-bit word: bytes 47 64 6b 50 become 0x47646b50. The bytes are widened
    // to unsigned before the shift, so a high top byte cannot overflow a signed int.
    const auto word = [&](std::size_t at) {
      return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 |
             data[at + 3];
    };
    ASSERT_EQ(word(0), 0x47646b50u);  // "GdkP"
    const uint32_t stride = word(12), width = word(16), height = word(20);
    ASSERT_EQ(width, want.width);
    ASSERT_EQ(height, want.height);
    // The last row may come without its padding, so only the rows before it count with the full
    // stride. With width 5, stride 16 and height 3 the least size is 24 + 32 + 15 = 71 bytes.
    ASSERT_GE(data.size(), 24 + std::size_t{stride} * (height - 1) + width * 3);
    std::vector<uint8_t> rows;
    // Copies the width * 3 pixel bytes of each row and drops the padding, because the expected
    // pixels are packed without gaps.
    for (uint32_t y = 0; y < height; ++y)
      rows.insert(rows.end(), data.begin() + 24 + y * stride,
                  data.begin() + 24 + y * stride + width * 3);
    EXPECT_TRUE(rows == want.rgb);
  }
}

// Every bad file must give three things: a failing status, a message that names the cause, and no
// thumbnail left behind.
TEST(SystemInstall, BadFilesAreErrorsThatSayWhatHappened) {
  test_support::TempDir dir;
  const auto hills = desktop_test::examples()[2].bytes;
  // The example is picked by position, so its name is checked: if the list is reordered the test
  // stops here instead of cutting some other picture.
  ASSERT_EQ(desktop_test::examples()[2].name, "hills.pic");
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    // Searched for anywhere in the output, so words the tool puts round it do not matter.
    const char* message;
  } cases[] = {
      {"cut.pic",
       {hills.begin(), hills.begin() + hills.size() / 2},
       "the file ends before the picture"},
      {"huge.pic", desktop_test::huge_header(), "65535 x 65535 is over the size limit"},
      {"random.pic", desktop_test::random_behind_pic(), "32976 x 22659 is over the size limit"},
      {"random-picture.pic", desktop_test::random_picture(), "the file ends before the picture"},
      {"big.pic", desktop_test::big_header(), "the file ends before the picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.write(c.name, c.bytes);
    const auto run = test_support::run_shell(in_root_environment(
        "gdk-pixbuf-thumbnailer -s 128 " + quoted(file) + " " + quoted(dir.path() / "out.png")));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // The cases share one output path, so a file left by one of them would fail the later ones as
    // well.
    EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
  }
}

// The same picture bytes appear under three names, two of which do not have the format's
// extension; the negative cases are texts that share the first three letters.
TEST(SystemInstall, TheMimeTypeKnowsPicFilesByContentAndNotTextThatBeginsPic) {
  test_support::TempDir dir;
  const auto hills = desktop_test::examples()[2].bytes;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool pic;
  } cases[] = {
      {"picture", hills, true},
      {"picture.dat", hills, true},
      {"PICTURE.PIC", hills, true},
      {"note", {'P', 'I', 'C', 'K', ' ', 'u', 'p', ' ', 'm', 'i', 'l', 'k', '\n'}, false},
      // A DOS text file ends with the byte 1Ah.
      {"dos-note", {'P', 'I', 'C', 'T', 'U', 'R', 'E', 'S', '\r', '\n', 0x1a}, false},
      {"list", {'P', 'I', 'C', '\n', 'P', 'I', 'C', '\n', '\n'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.write(c.name, c.bytes);
    const auto type = test_support::run_shell(
        in_root_environment("gio info -a standard::content-type " + quoted(file)));
    // One comparison serves both directions: the type must be found for pictures and be absent for
    // texts. The exit status is not checked, but a failing gio would print no type and so fail the
    // picture cases.
    EXPECT_EQ(type.output.find("standard::content-type: image/x-tavlo-pic") != std::string::npos,
              c.pic)
        << type.output;
  }
}

TEST(SystemInstall, TheViewerIsTheTypesApplication) {
  const auto apps = test_support::run_shell(in_root_environment("gio mime image/x-tavlo-pic"));
  EXPECT_NE(apps.output.find("tavlo.desktop"), std::string::npos) << apps.output;
  const std::string entry = desktop_test::text_of(root() / "share/applications/tavlo.desktop");
  // The line breaks at both ends make the whole line match, so a longer key such as TryExec or an
  // extra argument would not pass. %f stands for a single file.
  EXPECT_NE(entry.find("\nExec=tavlo -W %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=image/x-tavlo-pic;\n"), std::string::npos) << entry;
}

}  // namespace
