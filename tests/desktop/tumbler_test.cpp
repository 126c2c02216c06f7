// tumbler, the thumbnail service of Xfce's Thunar, driven over D-Bus as a
// file manager drives it (the Thumbnailer1 Queue call), in a session bus of
// its own, with the installed files and the environment the install
// printed. Without the loader in its environment tumbler's route to a PIC
// thumbnail is the thumbnailer entry (tavlo-convert); with it, its
// gdk-pixbuf plugin, which ranks first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/desktop_support.h"
#include "encoder/png_io.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::quoted;

// The thumbnail's name: the MD5 of the file's URI (paths here need no escaping).
std::string md5_of(const std::string& text) {
  const auto run = test_support::run_shell("printf %s '" + text + "' | md5sum");
  return run.output.substr(0, 32);
}

void thumbnails_every_example(bool with_loader) {
  test_support::TempDir dir;
  std::string uris, types, script;
  std::vector<std::pair<desktop_test::Example, fs::path>> wanted;
  for (const auto& example : desktop_test::examples()) {
    const fs::path file = dir.write(example.name, example.bytes);
    const std::string uri = "file://" + file.string();
    uris += (uris.empty() ? "'" : ",'") + uri + "'";
    types += (types.empty() ? "'" : ",'") + std::string("image/x-tavlo-pic") + "'";
    wanted.emplace_back(example, dir.path() / "cache/thumbnails/normal" / (md5_of(uri) + ".png"));
  }
  // Queue, then wait (at most 30 seconds) for every thumbnail or a failure mark.
  std::string waits;
  for (const auto& [example, thumbnail] : wanted) waits += " " + quoted(thumbnail);
  script =
      "gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1"
      " --object-path /org/freedesktop/thumbnails/Thumbnailer1"
      " --method org.freedesktop.thumbnails.Thumbnailer1.Queue"
      " \"[" +
      uris + "]\" \"[" + types +
      "]\" normal default 'uint32 0' >/dev/null &&"
      " for i in $(seq 300); do"
      "   missing=0; for f in" +
      waits +
      "; do [ -s \"$f\" ] || missing=1; done;"
      "   [ $missing = 0 ] && break;"
      "   [ -n \"$(ls " +
      quoted(dir.path() / "cache/thumbnails/fail") +
      " 2>/dev/null)\" ] && break;"
      "   sleep 0.1; done";
  std::string environment = desktop_test::root_environment();
  if (!with_loader) {
    const std::size_t at = environment.find("GDK_PIXBUF_MODULE_FILE=");
    environment.erase(at, environment.find("\" ", at) + 2 - at);
  }
  std::ofstream(dir.path() / "queue.sh") << script << "\n";
  const auto run = test_support::run_shell(
      "cd " + quoted(dir.path()) + " && env -u DBUS_SESSION_BUS_ADDRESS " + environment +
      "HOME=" + quoted(dir.path()) + " XDG_CACHE_HOME=" + quoted(dir.path() / "cache") +
      " PATH=" + quoted(desktop_test::root() / "bin") + ":\"$PATH\"" +
      " timeout 120 dbus-run-session -- sh queue.sh 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const auto& [example, thumbnail] : wanted) {
    SCOPED_TRACE(example.name);
    ASSERT_TRUE(fs::exists(thumbnail)) << run.output;
    const pic_encoder::Image got = pic_encoder::read_png(thumbnail, 4096, 4096);
    const convert::RgbImage fitted = desktop_test::expected(example.bytes, 128);
    EXPECT_NEAR(got.width, double(fitted.width), 1.0);
    EXPECT_NEAR(got.height, double(fitted.height), 1.0);
    // The pixels: tavlo-convert's own through the entry; the loader's at the
    // size tumbler chose through gdk-pixbuf.
    const convert::RgbImage want =
        with_loader ? desktop_test::expected_at(example.bytes, std::size_t(got.width),
                                                std::size_t(got.height))
                    : fitted;
    EXPECT_TRUE(got.rgb == want.rgb);
  }
}

TEST(Tumbler, ThumbnailsEveryExampleThroughTheThumbnailerEntry) { thumbnails_every_example(false); }

TEST(Tumbler, ThumbnailsEveryExampleThroughTheLoader) { thumbnails_every_example(true); }

}  // namespace
