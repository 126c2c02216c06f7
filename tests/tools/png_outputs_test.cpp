// The PNGs tavlo-convert and the snapshots write, over the examples, the
// real photographs and other wallpapers, against what they wrote before the
// encoder of our own (png_outputs.txt): the same pixels, decoded by libspng
// and by Pillow, the same sBIT, pHYs and iTXt chunks, and no default output
// of tavlo-convert larger than it was; and the bytes tavlo-convert writes
// now (png_bytes.txt), which work on the encoder's speed keeps.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct Output {
  uint64_t bytes = 0;
  std::string sha256;  // of the pixels as 8-bit RGB
  std::string chunks;  // sBIT, pHYs and iTXt as png_facts.py gives them
};

struct Row {
  std::string picture;  // examples/NAME.pic or photos/NAME.pic
  Output convert, snapshot;
};

std::vector<Row> table() {
  std::ifstream in(fs::path(TAVLO_SOURCE_DIR) / "tests/tools/png_outputs.txt");
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Row row;
    words >> row.picture >> row.convert.bytes >> row.convert.sha256 >> row.convert.chunks >>
        row.snapshot.bytes >> row.snapshot.sha256 >> row.snapshot.chunks;
    rows.push_back(row);
  }
  return rows;
}

// The SHA-256 of the default and the --small file, by picture.
std::map<std::string, std::pair<std::string, std::string>> recorded_bytes() {
  std::ifstream in(fs::path(TAVLO_SOURCE_DIR) / "tests/tools/png_bytes.txt");
  std::map<std::string, std::pair<std::string, std::string>> digests;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string picture;
    words >> picture;
    auto& [standard, small] = digests[picture];
    words >> standard >> small;
  }
  return digests;
}

// Each file's SHA-256, by path.
std::map<std::string, std::string> file_digests(const std::vector<fs::path>& files) {
  std::string command = "sha256sum";
  for (const fs::path& file : files) command += " " + quoted(file);
  const auto result = test_support::run_shell(command + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  std::map<std::string, std::string> digests;
  std::istringstream lines(result.output);
  for (std::string digest, path; lines >> digest >> path;) digests[path] = digest;
  return digests;
}

// The examples are in the sources; the photographs and the other wallpapers
// are made in the build folder by bench/real_photos.sh (from Debian's
// wallpaper packages).
fs::path picture_file(const std::string& picture) {
  const bool made = picture.starts_with("photos/") || picture.starts_with("others/");
  return fs::path(made ? TAVLO_BUILD_DIR : TAVLO_SOURCE_DIR) / picture;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::vector<uint8_t> spng_pixels(const fs::path& png) {
  const std::vector<uint8_t> bytes = test_support::read_file(png);
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  std::size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size), 0) << png;
  std::vector<uint8_t> rgb(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), rgb.data(), size, SPNG_FMT_RGB8, 0), 0) << png;
  return rgb;
}

// Each PNG's facts as Pillow sees them, by path; beside each, NAME.png.rgb.
std::map<std::string, Output> pillow_facts(const std::vector<fs::path>& pngs) {
  std::string command = "/usr/bin/python3 " TAVLO_SOURCE_DIR "/tests/tools/png_facts.py";
  for (const fs::path& png : pngs) command += " " + quoted(png);
  const auto result = test_support::run_shell(command + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  std::map<std::string, Output> facts;
  std::istringstream lines(result.output);
  for (std::string path; lines >> path;) {
    Output& output = facts[path];
    lines >> output.sha256 >> output.chunks;
    output.bytes = fs::file_size(path);
  }
  return facts;
}

// The same pixels and chunks as before, by both decoders.
void expect_same(const fs::path& png, const Output& before,
                 const std::map<std::string, Output>& facts) {
  SCOPED_TRACE(png.string());
  const auto found = facts.find(png.string());
  ASSERT_NE(found, facts.end());
  EXPECT_EQ(found->second.sha256, before.sha256) << "Pillow's pixels";
  EXPECT_EQ(found->second.chunks, before.chunks);
  EXPECT_EQ(spng_pixels(png), test_support::read_file(png.string() + ".rgb")) << "libspng's pixels";
}

TEST(PngOutputs, TodaysPixelsAndChunksAndNoDefaultOutputLarger) {
  const std::pair<const char*, const char*> sets[] = {{"photos", "nature"}, {"others", "others"}};
  for (const auto& [folder, set] : sets) {
    const auto made = test_support::run_shell(
        std::string(TAVLO_SOURCE_DIR "/bench/real_photos.sh " TAVLO_BUILD_DIR "/") + folder +
        " " TAVLO_ENCODE_BINARY " " + set + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  const std::vector<Row> rows = table();
  ASSERT_EQ(rows.size(), 129u)
      << "7 examples, 12 photographs and 49 other wallpapers in 15-bit and 256 colours";

  test_support::TempDir dir;
  std::string files;
  for (const Row& row : rows) files += " " + quoted(picture_file(row.picture));
  const std::pair<const char*, const char*> levels[] = {{"", "default"}, {"--small", "small"}};
  for (const auto& [level, folder] : levels) {
    const auto run =
        test_support::run_shell(std::string(TAVLO_CONVERT_BINARY) + " " + level + " -o " +
                                quoted(dir.path() / folder) + files + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
  }
  fs::create_directory(dir.path() / "shot");
  std::vector<fs::path> pngs;
  for (const Row& row : rows) {
    const auto shown = test_support::run_shell(
        "cd " + quoted(dir.path() / "shot") + " && env -u TAVLO -u COMSPEC TAVLO_DISPLAY=png:. " +
        quoted(TAVLO_BINARY) + " -W0 " + quoted(picture_file(row.picture)) + " </dev/null 2>&1");
    ASSERT_EQ(shown.status, 0) << shown.output;
    const std::string name = fs::path(row.picture).stem().string() + ".png";
    for (const char* folder : {"default", "small", "shot"})
      pngs.push_back(dir.path() / folder / name);
  }
  const auto facts = pillow_facts(pngs);
  const auto digests = file_digests(pngs);
  const auto recorded = recorded_bytes();
  ASSERT_EQ(recorded.size(), rows.size());

  uint64_t today = 0, small = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const fs::path& converted = pngs[3 * i];
    expect_same(converted, row.convert, facts);
    expect_same(pngs[3 * i + 1], row.convert, facts);
    expect_same(pngs[3 * i + 2], row.snapshot, facts);
    EXPECT_LE(fs::file_size(converted), row.convert.bytes) << converted;
    const auto found = recorded.find(row.picture);
    ASSERT_NE(found, recorded.end()) << row.picture;
    EXPECT_EQ(digests.at(converted.string()), found->second.first) << converted << "'s bytes";
    EXPECT_EQ(digests.at(pngs[3 * i + 1].string()), found->second.second)
        << pngs[3 * i + 1] << "'s bytes";
    if (row.picture.starts_with("photos/")) {
      today += row.convert.bytes;
      small += fs::file_size(pngs[3 * i + 1]);
    }
  }
  EXPECT_LE(small, today * 85 / 100) << "--small: at least 15 % smaller on the photographs";
}

}  // namespace
