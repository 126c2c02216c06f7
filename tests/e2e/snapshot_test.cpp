// Snapshots that cannot be written: a read-only folder and a disk that fills
// up half way through a batch. The viewer runs in a mount namespace of its
// own over a small tmpfs (unshare), so the test needs no privileges where
// user namespaces are allowed, and is skipped where they are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "e2e/e2e_support.h"
#include "encoder/encoder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::quoted;

// Grainy colour, so that a snapshot takes a good part of the small disk.
std::vector<uint8_t> grainy_picture(unsigned seed) {
  pic_encoder::Image image{320, 240, {}};
  std::mt19937 random(seed);
  for (int i = 0; i < image.width * image.height * 3; ++i)
    image.rgb.push_back(static_cast<uint8_t>(random()));
  return pic_encoder::encode_picture(image, {}).bytes;
}

class SnapshotErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir.path() / "out");
    if (sandboxed("true", 4096).status != 0)
      GTEST_SKIP() << "no mount namespace: unshare -rm cannot mount a tmpfs here";
    for (const char* name : {"a", "b", "c"})
      dir.write(std::string(name) + ".pic", grainy_picture(name[0]));
  }

  // Runs the shell command in the folder with out/ a tmpfs of the given size
  // (read-only when asked), then lists out/, then runs `after`.
  test_support::CommandResult sandboxed(const std::string& command, std::size_t size,
                                        bool read_only = false, const std::string& after = "true") {
    const std::string script = "cd " + quoted(dir.path().string()) +
                               " && mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs out" +
                               (read_only ? " && mount -o remount,ro out" : "") + " && { " +
                               command + "; echo \"status=$?\"; ls -A out; " + after + "; }";
    return test_support::run_shell("unshare -rm sh -c " + quoted(script) + " 2>&1");
  }

  std::string tavlo(const std::string& files) const {
    return "env -u TAVLO -u COMSPEC TAVLO_DISPLAY=png:out " + quoted(TAVLO_BINARY) + " -W0 " +
           files + " </dev/null 2>&1";
  }

  test_support::TempDir dir;
};

TEST_F(SnapshotErrors, AFolderThatCannotBeWrittenIsNamedWithStatusOne) {
  const auto result = sandboxed(tavlo("a.pic"), 1 << 20, true);
  EXPECT_EQ(result.output,
            banner + "tavlo: cannot write 'out/a.png': Read-only file system\nstatus=1\n");
}

TEST_F(SnapshotErrors, AFullDiskEndsTheBatchWithOneLineAndNoPartialSnapshot) {
  // The sizes of the three snapshots, from a run with room for them all.
  const auto roomy = sandboxed(tavlo("'?.pic'"), 16 << 20, false, "cp out/*.png .");
  ASSERT_EQ(roomy.output, banner + "status=0\na.png\nb.png\nc.png\n");
  const auto a = fs::file_size(dir.path() / "a.png");
  const auto b = fs::file_size(dir.path() / "b.png");
  ASSERT_GT(b, 16384u) << "b.png must be large enough to fail half way";

  // Room for a.png and half of b.png: the run ends at the next set, naming b.
  const auto full = sandboxed(tavlo("'?.pic'"), a + b / 2, false, "cp out/a.png a-again.png");
  EXPECT_EQ(full.output,
            banner + "tavlo: cannot write 'out/b.png': No space left on device\nstatus=1\na.png\n")
      << "no temporary file, no b.png";
  EXPECT_EQ(test_support::read_file(dir.path() / "a-again.png"),
            test_support::read_file(dir.path() / "a.png"));
}

}  // namespace
