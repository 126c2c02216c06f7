// cmake --install makes the desktop files known, and the uninstall target
// leaves the MIME database and the loaders cache as they were before; a
// staged install (DESTDIR, as packages are built) leaves the caches to the
// package system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/desktop_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::quoted;
using desktop_test::text_of;

// What the MIME database says, file by file.
std::string mime_database(const fs::path& mime) {
  // A missing file is written as "-", so a comparison also notices a file that appears or goes
  // away, not just changed contents.
  std::string out;
  for (const char* file : {"types", "globs2", "magic", "mime.cache", "icons", "generic-icons"})
    out +=
        std::string(file) + ":\n" + (fs::exists(mime / file) ? text_of(mime / file) : "-") + "\n";
  return out;
}

TEST(DesktopInstall, UninstallLeavesTheCachesAsTheyWere) {
  test_support::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  // A prefix that already holds another program's type.
  fs::create_directories(prefix / "share/mime/packages");
  // With this type present the database has content before the install, so uninstalling has to
  // bring that content back; merely deleting the generated files would not pass.
  const std::string other =
      "<?xml version=\"1.0\"?><mime-info xmlns=\"http://www.freedesktop.org/standards/"
      "shared-mime-info\"><mime-type type=\"text/x-other\"><glob pattern=\"*.other\"/>"
      "</mime-type></mime-info>\n";
  dir.write("prefix/share/mime/packages/other.xml", {other.begin(), other.end()});
  ASSERT_EQ(test_support::run_shell("update-mime-database " + quoted(prefix / "share/mime")).status,
            0);
  const std::string before = mime_database(prefix / "share/mime");

  // A DESTDIR in the caller's environment would be put in front of the prefix and send the files
  // elsewhere, so it is removed.
  const auto installed =
      test_support::run_shell("env -u DESTDIR cmake --install " + quoted(TAVLO_BUILD_DIR) +
                              " --prefix " + quoted(prefix) + " 2>&1");
  ASSERT_EQ(installed.status, 0) << installed.output;
  EXPECT_NE(text_of(prefix / "share/mime/types").find("image/x-tavlo-pic\n"), std::string::npos);
  const fs::path loaders = prefix / "lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0";
  // Shows that the install made the cache, which gives its absence after the uninstall a meaning.
  EXPECT_TRUE(fs::exists(loaders / "loaders.cache"));

  // The prefix is not passed here, so the target depends on what the build folder kept of the
  // install above.
  const auto removed = test_support::run_shell("cmake --build " + quoted(TAVLO_BUILD_DIR) +
                                               " --target uninstall 2>&1");
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_EQ(mime_database(prefix / "share/mime"), before);
  EXPECT_FALSE(fs::exists(loaders / "loaders.cache"));
  EXPECT_FALSE(fs::exists(loaders / "loaders/libpixbufloader-tavlo-pic.so"));
  EXPECT_FALSE(fs::exists(prefix / "bin/tavlo-convert"));
  EXPECT_FALSE(fs::exists(prefix / "share/mime/packages/tavlo-pic.xml"));
}

TEST(DesktopInstall, AStagedInstallLeavesTheCachesToThePackageSystem) {
  test_support::TempDir dir;
  const fs::path staged = dir.path() / "staged";
  // DESTDIR goes in front of the prefix, so what belongs in /usr/share lands in staged/usr/share
  // and not in the system's own folder.
  const auto packaged = test_support::run_shell("DESTDIR=" + quoted(staged) + " cmake --install " +
                                                quoted(TAVLO_BUILD_DIR) + " --prefix /usr 2>&1");
  ASSERT_EQ(packaged.status, 0) << packaged.output;
  EXPECT_TRUE(fs::exists(staged / "usr/share/mime/packages/tavlo-pic.xml"));
  EXPECT_TRUE(fs::exists(
      staged /
      "usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-tavlo-pic.so"));
  // The checks above prove that files were staged, so an absent cache means it was not generated,
  // rather than that nothing was installed.
  EXPECT_FALSE(fs::exists(staged / "usr/share/mime/mime.cache"));
  EXPECT_FALSE(fs::exists(staged / "usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"));
}

}  // namespace
