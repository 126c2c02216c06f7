// tavlo-convert against what a hostile user or a small machine brings:
// links in the output folder, devices and FIFOs where files should be,
// headers that promise huge pictures under a memory limit, signals and kills
// in mid-batch, missing inputs, full outputs, and names no terminal should
// print raw.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <regex>
#include <set>

#include "support/test_support.h"
#include "tools/convert_run.h"

namespace {

namespace fs = std::filesystem;
using convert_run::convert;
using convert_run::quoted;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;  // it reserves more address space than any ulimit -v
#else
constexpr bool address_sanitizer = false;
#endif

std::vector<uint8_t> example(const char* name) {
  return test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples" / name);
}

// A header that promises width x height 15-bit pixels, then filler bytes.
std::vector<uint8_t> hostile_header(uint16_t width, uint16_t height, std::size_t size) {
  std::vector<uint8_t> bytes = {'P', 'I', 'C', 0x1A, 0, 0, 0, 0, 15};
  for (const uint16_t v : {width, height}) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  }
  bytes.resize(size, 0);
  return bytes;
}

// Names in a folder and below, hidden ones too.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(entry.path().lexically_relative(folder).string());
  return names;
}

// Whether every file under folder is a whole PNG (ends with its IEND chunk).
bool only_whole_pngs(const fs::path& folder, std::string& bad) {
  static const std::vector<uint8_t> iend = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::vector<uint8_t> bytes = test_support::read_file(entry.path());
    if (entry.path().extension() != ".png" || bytes.size() < 8 ||
        !std::equal(iend.begin(), iend.end(), bytes.end() - 8)) {
      bad = entry.path().filename().string();
      return false;
    }
  }
  return true;
}

TEST(ConvertSafety, ALinkedOutputSubfolderIsNamedAndNothingIsWrittenThrough) {
  test_support::TempDir dir;
  dir.write("in/top.pic", example("hills.pic"));
  dir.write("in/sub/icon.pic", example("wheel.pic"));
  dir.write("elsewhere/icon.png", {'o', 'l', 'd'});
  fs::create_directories(dir.path() / "out");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out/sub");
  for (const std::string force : {"", "--force "}) {
    SCOPED_TRACE(force);
    const auto run =
        convert(force + "-o " + quoted(dir.path() / "out") + " " + quoted(dir.path() / "in"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, (dir.path() / "in/sub/icon.pic").string() + ": cannot write in " +
                           (dir.path() / "out/sub").string() + ": a symbolic link, not followed\n" +
                           (force.empty() ? "converted 1, skipped 0, failed 1\n"
                                          : "converted 1, skipped 0, failed 1\n"));
    fs::remove(dir.path() / "out/top.png");
    EXPECT_EQ(tree(dir.path() / "elsewhere"), std::set<std::string>{"icon.png"});
    EXPECT_EQ(test_support::read_file(dir.path() / "elsewhere/icon.png"),
              (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

TEST(ConvertSafety, DashOWritesOverARegularFileInPlaceAndOverNothingElse) {
  test_support::TempDir dir;
  const fs::path pic = dir.write("in.pic", example("hills.pic"));
  dir.write("target", {'k', 'e', 'p', 't'});
  mkfifo((dir.path() / "fifo").c_str(), 0600);
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  fs::create_symlink("/proc/self/fd/1", dir.path() / "stdout");
  const bool device = mknod((dir.path() / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  for (const char* name : {"fifo", "link", "stdout", "null"}) {
    if (name == std::string("null") && !device) continue;  // no mknod here
    SCOPED_TRACE(name);
    const fs::path path = dir.path() / name;
    const fs::file_type before = fs::symlink_status(path).type();
    const auto run = convert("--force -O " + quoted(path) + " " + quoted(pic) + " </dev/null");
    EXPECT_EQ(run.status, 1);
    const bool link = before == fs::file_type::symlink;
    EXPECT_EQ(run.err, pic.string() + ": cannot write " + path.string() + ": " +
                           (link ? "a symbolic link, not followed" : "not a regular file") +
                           "\nconverted 0, skipped 0, failed 1\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(fs::symlink_status(path).type(), before) << "left as it was";
  }
  EXPECT_EQ(test_support::read_file(dir.path() / "target"),
            (std::vector<uint8_t>{'k', 'e', 'p', 't'}));

  // A file there, such as the one a thumbnailer made and holds open, is
  // written, never skipped: the picture is read back through the open file.
  const fs::path thumb = dir.write("thumb.png", {'o', 'l', 'd'});
  const auto run = test_support::run_shell(
      "exec 3<" + quoted(thumb) + "; " + TAVLO_CONVERT_BINARY + " -s 64 -O " + quoted(thumb) + " " +
      quoted(pic) + " 2>&1; echo status=$?; head -c 8 <&3 | od -An -c | tr -s ' '");
  EXPECT_EQ(run.output, "converted 1, skipped 0, failed 0\nstatus=0\n 211 P N G \\r \\n 032 \\n\n");
}

TEST(ConvertSafety, AFifoSwappedInAtTheOpenIsPassedOver) {
  test_support::TempDir dir;
  for (const char* name : {"a.pic", "swap.pic", "z.pic"})
    dir.write(std::string("in/") + name, example("hills.pic"));
  // The preloaded library puts the FIFO in place as swap.pic is opened.
  const auto run = convert("-o " + quoted(dir.path() / "out") + " " + quoted(dir.path() / "in"),
                           "LD_PRELOAD=" + quoted(FIFO_SWAP_SHIM) +
                               " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                               "verify_asan_link_order=0 timeout 20");
  EXPECT_EQ(run.status, 0) << "124: the run hung on the FIFO";
  EXPECT_EQ(run.err, "converted 2, skipped 0, failed 0\n");
  EXPECT_EQ(fs::symlink_status(dir.path() / "in/swap.pic").type(), fs::file_type::fifo)
      << "the FIFO was swapped in";
}

TEST(ConvertSafety, AFifoSwappedInDuringTheWalkNeverHoldsTheRun) {
  test_support::TempDir dir;
  dir.write("spare", example("hills.pic"));
  const std::string d = quoted(dir.path());
  // Three loops turn 120 names from pictures to FIFOs and back as fast as
  // renames go, while the converter walks the folder again and again.
  std::string swaps;
  for (int k = 0; k < 3; ++k) {
    const std::string r = d + "/r" + std::to_string(k) + ".tmp",
                      f = d + "/f" + std::to_string(k) + ".tmp",
                      name = d + "/in/x" + std::to_string(k) + "-$n.pic";
    swaps += "(while :; do for n in $(seq 40); do cp " + d + "/spare " + r + "; mv -f " + r + " " +
             name + "; mkfifo " + f + "; mv -f " + f + " " + name + "; done; done) & S=\"$S $!\"; ";
  }
  const std::string runs = "for i in $(seq 100); do timeout 20 " +
                           std::string(TAVLO_CONVERT_BINARY) + " --force -j 2 -o " + d + "/out " +
                           d + "/in 2>/dev/null; echo $?; done";
  const auto result =
      test_support::run_shell("mkdir " + d + "/in; { " + swaps + runs + "; kill $S; } 2>/dev/null");
  const std::string statuses = result.output;
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), '\n'), 100);
  EXPECT_EQ(statuses.find("124"), std::string::npos) << "a run hung:\n" << statuses;
  std::string bad;
  EXPECT_TRUE(only_whole_pngs(dir.path() / "out", bad)) << bad;
}

TEST(ConvertSafety, HostileHeadersInABatchFailOneByOneWithinAMemoryLimit) {
  if (address_sanitizer) GTEST_SKIP() << "a memory limit and AddressSanitizer do not go together";
  test_support::TempDir dir;
  // Each is refused by the budget, or admitted alone and read as far as it goes.
  std::string failures;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "in/bad" + std::to_string(10 + i) + ".pic";
    dir.write(name, hostile_header(8192, 8192, 462));
    failures += (dir.path() / name).string() +
                ": (the file ends before the picture \\(ends at row 0 of 8192\\)|8192 x 8192 "
                "needs [0-9]+ MiB, over the memory budget of [0-9]+ MiB \\(--memory\\))\n";
  }
  for (const char* good : {"fractal", "gradient", "hills", "wheel"})
    dir.write(std::string("in/good_") + good + ".pic",
              example((std::string(good) + ".pic").c_str()));
  const auto run =
      convert("-j 15 -o " + quoted(dir.path() / "out") + " " + quoted(dir.path() / "in"),
              "ulimit -v 1500000;");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      std::regex_match(run.err, std::regex(failures + "converted 4, skipped 0, failed 30\n")))
      << run.err;
  EXPECT_EQ(tree(dir.path() / "out"),
            (std::set<std::string>{"good_fractal.png", "good_gradient.png", "good_hills.png",
                                   "good_wheel.png"}));
}

TEST(ConvertSafety, ATallHeaderWithSquarePixelsIsOneLineWithinAMemoryLimit) {
  if (address_sanitizer) GTEST_SKIP() << "a memory limit and AddressSanitizer do not go together";
  test_support::TempDir dir;
  // 2^26 pixels less a little: within the size limit; widened to 1365 x 65520.
  const fs::path pic = dir.write("tall.pic", hostile_header(1024, 65520, 52));
  const auto run = convert("--aspect -O " + quoted(dir.path() / "tall.png") + " " + quoted(pic),
                           "ulimit -v 1000000;");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex(pic.string() + ": 1024 x 65520 needs [0-9]+ MiB, over the "
                                         "memory budget of [0-9]+ MiB \\(--memory\\)\n"
                                         "converted 0, skipped 0, failed 1\n")))
      << run.err;
  // With room for it, the same file is read as far as it goes.
  const auto roomy =
      convert("--aspect --memory 2048 -O " + quoted(dir.path() / "tall.png") + " " + quoted(pic));
  EXPECT_EQ(roomy.err, pic.string() +
                           ": the file ends before the picture (ends at row 0 of "
                           "65520)\nconverted 0, skipped 0, failed 1\n");
}

TEST(ConvertSafety, AThumbnailOfAHugeHeaderCostsWhatTheThumbnailCosts) {
  if (address_sanitizer) GTEST_SKIP() << "a memory limit and AddressSanitizer do not go together";
  test_support::TempDir dir;
  // 28 bytes that claim 2^26 pixels, 192 MiB decoded: the thumbnail is made
  // as rows come, in far less than that.
  const fs::path pic = dir.write("huge.pic", hostile_header(8192, 8192, 28));
  const auto run = convert("-s 128 -O " + quoted(dir.path() / "thumb.png") + " " + quoted(pic),
                           "ulimit -v 100000;");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, pic.string() +
                         ": the file ends before the picture (ends at row 0 of 8192)\n"
                         "converted 0, skipped 0, failed 1\n");
}

// Thousands of small pictures, for runs that signals end in mid-batch.
struct LargeBatch {
  test_support::TempDir dir;
  fs::path in = dir.path() / "in", out = dir.path() / "out";
  explicit LargeBatch(int count) {
    const std::vector<uint8_t> hills = example("pair_bottom.pic");
    for (int i = 0; i < count; ++i) dir.write("in/p" + std::to_string(i) + ".pic", hills);
  }
  // Runs the batch, sends the signal once some PNGs are there, and prints
  // the status and the process id.
  test_support::CommandResult interrupted(const char* signal) const {
    return test_support::run_shell(
        std::string(TAVLO_CONVERT_BINARY) + " -j 8 -o " + quoted(out) + " " + quoted(in) + " 2>" +
        quoted(dir.path() / "err") + " & P=$!; until [ \"$(ls " + quoted(out) +
        " 2>/dev/null | wc -l)\" -ge 40 ]; do sleep 0.005; done; kill -" + signal +
        " $P; wait $P; echo $? $P");
  }
};

TEST(ConvertSafety, SignalsInMidBatchLeaveNoTemporaryAndNoLine) {
  const LargeBatch batch(3000);
  const struct {
    const char* name;
    int status;
  } signals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
  for (int round = 0; round < 3; ++round)
    for (const auto& signal : signals) {
      SCOPED_TRACE(std::string(signal.name) + " round " + std::to_string(round));
      const auto run = batch.interrupted(signal.name);
      EXPECT_EQ(run.output.substr(0, 4), std::to_string(signal.status) + " ");
      EXPECT_EQ(test_support::read_file(batch.dir.path() / "err"), std::vector<uint8_t>{})
          << "no failure line, no summary";
      std::string bad;
      EXPECT_TRUE(only_whole_pngs(batch.out, bad)) << bad;
      EXPECT_LT(tree(batch.out).size(), 3000u) << "ended in mid-batch";
      fs::remove_all(batch.out);
    }
}

TEST(ConvertSafety, ARunAfterAKillRemovesTheLeftoversOfProcessesThatAreGone) {
  const LargeBatch batch(1000);
  const auto killed = batch.interrupted("KILL");
  ASSERT_EQ(killed.output.substr(0, 4), "137 ");
  const std::string pid = killed.output.substr(4, killed.output.size() - 5);
  // One left for certain by the killed process, and one of a process that
  // is there (process 1), which is kept.
  const std::string gone = ".tavlo-convert-" + pid + "-999999.tmp";
  const std::string alive = ".tavlo-convert-1-0.tmp";
  batch.dir.write("out/" + gone, {});
  batch.dir.write("out/" + alive, {});
  const auto rerun = convert("-o " + quoted(batch.out) + " " + quoted(batch.in));
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  std::set<std::string> hidden;
  for (const std::string& name : tree(batch.out))
    if (name.starts_with(".")) hidden.insert(name);
  EXPECT_EQ(hidden, std::set<std::string>{alive});
  EXPECT_EQ(tree(batch.out).size(), 1001u);
}

TEST(ConvertSafety, StatusesAndLinesSayWhatHappened) {
  test_support::TempDir dir;
  const fs::path hills = dir.write("hills.pic", example("hills.pic"));
  // A missing input fails even when its PNG is there.
  dir.write("gone.png", {'o', 'l', 'd'});
  const auto missing = convert(quoted(dir.path() / "gone.pic"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, (dir.path() / "gone.pic").string() +
                             ": No such file or directory\nconverted 0, skipped 0, failed 1\n");
  // A header over the size limit, by name and in --info.
  const fs::path huge = dir.write("huge.pic", hostile_header(65535, 65535, 40));
  const auto limit = convert(quoted(huge));
  EXPECT_EQ(limit.err, huge.string() +
                           ": 65535 x 65535 is over the size limit\nconverted 0, skipped 0, "
                           "failed 1\n");
  EXPECT_EQ(
      convert("--info " + quoted(huge)).out,
      "{\"file\":\"" + huge.string() + "\",\"error\":\"65535 x 65535 is over the size limit\"}\n");
  // A picture larger than the whole budget: one line with its size.
  const auto budget = convert("--memory 1 --force " + quoted(hills));
  EXPECT_EQ(budget.status, 1);
  EXPECT_TRUE(std::regex_match(
      budget.err,
      std::regex(hills.string() + ": 640 x 480 needs [0-9]+ MiB, over the memory budget of 1 MiB "
                                  "\\(--memory\\)\nconverted 0, skipped 0, failed 1\n")))
      << budget.err;
  // Output that cannot be written: the facts of --info, the summary.
  const auto info = convert("--info " + quoted(hills) + " >/dev/full");
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.err, "tavlo-convert: cannot write the standard output: No space left on device\n");
  const auto summary = test_support::run_shell(std::string(TAVLO_CONVERT_BINARY) + " --force " +
                                               quoted(hills) + " 2>/dev/full; echo $?");
  EXPECT_EQ(summary.output, "1\n");
  // The longest name a PNG can have, beside the input and under -o.
  const std::string long_name = std::string(251, 'n');
  dir.write("long/" + long_name + ".pic", example("hills.pic"));
  const auto longest = convert(quoted(dir.path() / "long") + " -o " + quoted(dir.path() / "out"));
  EXPECT_EQ(longest.err, "converted 1, skipped 0, failed 0\n");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out" / (long_name + ".png")));
  EXPECT_EQ(convert(quoted(dir.path() / "long" / (long_name + ".pic"))).status, 0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "long" / (long_name + ".png")));
  // A name with a newline and an escape sequence: one line, no ESC byte.
  const auto cut = example("hills.pic");
  dir.write("bad/two\nlines\x1b[2J.pic", {cut.begin(), cut.begin() + 400});
  const auto named = convert(quoted(dir.path() / "bad"));
  EXPECT_EQ(named.err, (dir.path() / "bad").string() +
                           "/two\\nlines\\x1b[2J.pic: the file ends before the picture (ends at "
                           "row 326 of 480)\nconverted 0, skipped 0, failed 1\n");
}

TEST(ConvertSafety, AFullDiskIsNamedWithItsReasonAndLeavesNothing) {
  test_support::TempDir dir;
  fs::create_directories(dir.path() / "out");
  dir.write("in/gradient.pic", example("gradient.pic"));
  const std::string script = "mount -t tmpfs -o size=16384 tmpfs " + quoted(dir.path() / "out") +
                             " && " + TAVLO_CONVERT_BINARY + " -o " + quoted(dir.path() / "out") +
                             " " + quoted(dir.path() / "in") + "; echo status=$?; ls -A " +
                             quoted(dir.path() / "out");
  if (test_support::run_shell("unshare -rm true 2>&1").status != 0)
    GTEST_SKIP() << "no mount namespace: unshare -rm cannot mount a tmpfs here";
  const fs::path file = dir.write("script", std::vector<uint8_t>(script.begin(), script.end()));
  const auto run = test_support::run_shell("unshare -rm sh " + quoted(file) + " 2>&1");
  EXPECT_EQ(run.output, (dir.path() / "in/gradient.pic").string() + ": cannot write " +
                            (dir.path() / "out/gradient.png").string() +
                            ": No space left on device\nconverted 0, skipped 0, failed 1\n"
                            "status=1\n");
}

}  // namespace
