/*
 * Builds the reference results that the desktop tests compare against. A picture is decoded by the
 * library to packed RGB and then resampled, either to a size worked out from its pixel aspect or
 * to one given outright. The other helpers load the examples, prepare text for shell commands and
 * make headers that claim many pixels with few bytes behind them.
 */
#include "desktop/desktop_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

#include "convert/resample.h"
#include "support/test_support.h"
#include "tavlo/pic.h"

namespace desktop_test {

namespace fs = std::filesystem;

namespace {

struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

convert::RgbImage library_rgb(const std::vector<uint8_t>& bytes, tavlo_pic_info& info) {
  std::unique_ptr<tavlo_pic, PicFree> ctx(tavlo_pic_new());
  tavlo_pic_set_buffer(ctx.get(), bytes.data(), bytes.size());
  // EXPECT is used because ASSERT needs a function returning void. The pixel buffer takes its size
  // from info, so this call has to come before the decode.
  EXPECT_EQ(tavlo_pic_get_info(ctx.get(), &info), 0);
  convert::RgbImage image{info.width, info.height, {}};
  image.rgb.resize(image.width * image.height * 3);
  EXPECT_EQ(tavlo_pic_decode(ctx.get(), image.rgb.data(), image.rgb.size(), TAVLO_PIC_FMT_RGB8), 0);
  return image;
}

convert::RgbImage resampled(convert::RgbImage image, convert::Size size) {
  if (size == convert::Size{image.width, image.height}) return image;
  return convert::resample(image, size);
}

}  // namespace

convert::RgbImage expected(const std::vector<uint8_t>& bytes, std::size_t fit) {
  tavlo_pic_info info{};
  convert::RgbImage image = library_rgb(bytes, info);
  return resampled(
      image, convert::square_size({image.width, image.height}, info.aspect_x, info.aspect_y, fit));
}

convert::RgbImage expected_at(const std::vector<uint8_t>& bytes, std::size_t width,
                              std::size_t height) {
  tavlo_pic_info info{};
  return resampled(library_rgb(bytes, info), {width, height});
}

std::vector<Example> examples() {
  std::vector<Example> out;
  for (const auto& entry : fs::directory_iterator(fs::path(TAVLO_SOURCE_DIR) / "examples"))
    if (entry.path().extension() == ".pic")
      out.push_back({entry.path().filename().string(), test_support::read_file(entry.path())});
  // Directory order is unspecified, and a test picks an example by its index, so the order has to
  // be fixed here.
  std::sort(out.begin(), out.end(),
            [](const Example& a, const Example& b) { return a.name < b.name; });
  return out;
}

fs::path root() { return TAVLO_DESKTOP_ROOT; }

std::string root_environment() {
  // The install's own lines ("  export NAME=\"value\""), as a shell reads them.
  std::istringstream log(text_of(fs::path(TAVLO_DESKTOP_ROOT ".log")));
  std::string line, out = TAVLO_SANITIZER_ENVIRONMENT " ";
  // Dropping the nine characters of "  export " leaves NAME="value", and the blank added after it
  // lets a command follow directly.
  while (std::getline(log, line))
    if (line.rfind("  export ", 0) == 0) out += line.substr(9) + " ";
  return out;
}

// Keeps blanks and $ literal in a shell command; the path itself must hold no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string text_of(const fs::path& path) {
  const auto bytes = test_support::read_file(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> huge_header() {
  // "PIC", no comment, type 0, depth 15, 65535 x 65535, then a few bytes.
  return {'P', 'I', 'C', 0x1a, 0x00, 0x00, 0x00, 0x00, 0x0f, 0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
}

std::vector<uint8_t> big_header() {
  std::vector<uint8_t> out = {'P',  'I',  'C',  0x1a, 0x00, 0x01, 0x00,
                              0x00, 0x0f, 0x20, 0x00, 0x20, 0x00};
  // Adds 15 zero bytes to the 13 of the header, 28 in all, for a claimed 2000h x 2000h = 8192 x
  // 8192 pixels.
  out.resize(out.size() + 15);
  return out;
}

namespace {

std::vector<uint8_t> random_behind(std::vector<uint8_t> out) {
  // The C++ standard fixes this generator's output for a given seed, so the bytes, and the picture
  // size that tests expect to be read from them, do not vary by platform.
  std::mt19937 random(17);
  for (int i = 0; i < 2000; ++i) out.push_back(static_cast<uint8_t>(random()));
  return out;
}

}  // namespace

std::vector<uint8_t> random_behind_pic() { return random_behind({'P', 'I', 'C'}); }

std::vector<uint8_t> random_picture() {
  // Sizes are stored high byte first: 8Fh DAh is 36826 and 04h 4Ch is 1100.
  return random_behind({'P', 'I', 'C', 0x1a, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x8f, 0xda, 0x04, 0x4c});
}

}  // namespace desktop_test
