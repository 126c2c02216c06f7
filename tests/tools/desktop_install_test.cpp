// cmake --install puts the desktop files in place and makes them known:
// the MIME database and a gdk-pixbuf loaders cache under the prefix, but
// nothing of the kind for a staged install.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Single quotes make the shell take spaces and dollar signs in a path literally. The path must not
// contain a single quote itself.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string text_of(const fs::path& path) {
  const auto bytes = test_support::read_file(path);
  return {bytes.begin(), bytes.end()};
}

// Gives the first match in directory order, or an empty path when there is none, so callers have
// to test the result before using it.
fs::path find_one(const fs::path& root, const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == name) return entry.path();
  return {};
}

TEST(DesktopInstall, PutsTheFilesInPlaceAndUpdatesTheCaches) {
  test_support::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  // An inherited DESTDIR would be put in front of the prefix and move the files, so it is unset
  // first. With 2>&1 cmake's errors reach the failure message too.
  const auto installed =
      test_support::run_shell("env -u DESTDIR cmake --install " + quoted(TAVLO_BUILD_DIR) +
                              " --prefix " + quoted(prefix) + " 2>&1");
  ASSERT_EQ(installed.status, 0) << installed.output;
  for (const char* file :
       {"bin/tavlo-convert", "share/man/man1/tavlo-convert.1", "share/mime/packages/tavlo-pic.xml",
        "share/thumbnailers/tavlo-pic.thumbnailer"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  // The newline ends the match at the full type name, so a longer name that starts the same does
  // not count.
  EXPECT_NE(text_of(prefix / "share/mime/types").find("image/x-tavlo-pic\n"), std::string::npos)
      << "the MIME database under the prefix knows the type";

  const fs::path module = find_one(prefix, "libpixbufloader-tavlo-pic.so");
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module.parent_path().filename(), "loaders");
  // The cache lies beside the loaders directory, not in it, hence two steps up from the module.
  const std::string cache = text_of(module.parent_path().parent_path() / "loaders.cache");
  EXPECT_NE(cache.find("\"" + module.string() + "\"\n\"tavlo-pic\""), std::string::npos) << cache;
  EXPECT_NE(cache.find("libpixbufloader-bmp.so"), std::string::npos)
      << "the system's loaders stay usable through this cache";

  // A file manager asks the database: a PIC file under any name is one.
  test_support::TempDir files;
  // The .dat name gives no hint, so the type has to come from the file's content.
  const fs::path renamed = files.write(
      "picture.dat", test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples/hills.pic"));
  const auto type = test_support::run_shell("XDG_DATA_DIRS=" + quoted(prefix / "share") +
                                            ":/usr/share gio info -a standard::content-type " +
                                            quoted(renamed) + " 2>&1");
  EXPECT_NE(type.output.find("standard::content-type: image/x-tavlo-pic"), std::string::npos)
      << type.output;

  const fs::path staged = dir.path() / "staged";
  // DESTDIR goes in front of --prefix, so /usr becomes staged/usr, which is where the checks below
  // look.
  const auto packaged = test_support::run_shell("DESTDIR=" + quoted(staged) + " cmake --install " +
                                                quoted(TAVLO_BUILD_DIR) + " --prefix /usr 2>&1");
  ASSERT_EQ(packaged.status, 0) << packaged.output;
  EXPECT_TRUE(fs::exists(staged / "usr/share/mime/packages/tavlo-pic.xml"));
  EXPECT_FALSE(fs::exists(staged / "usr/share/mime/mime.cache")) << "left to the package system";
}

}  // namespace
