/*
 * Runs the built viewer through the shell and reads its PNG snapshots back as pixels, beside the
 * colours a test expects to find there. show calls tavlo and returns the result with the snapshot
 * folder, which Shown lists and decodes on request. The colour helpers start from 15-bit colours
 * and widen each channel to 8 bits, so their results compare directly with what pixel returns.
 */
#include "e2e/e2e_support.h"

#include <algorithm>

#include "colour/palette.h"
#include "encoder/png_io.h"

namespace e2e {

const std::string banner =
    "\nPIC loader for IBM-PC super VGA ver 2.30 by Halvering\nOriginal PIC loader by Dunmoray\n";

std::string quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each one closes the word, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

test_support::CommandResult tavlo(const std::filesystem::path& folder, const std::string& host_env,
                                  const std::string& arguments, const std::string& input) {
  // host_env, arguments and input go in unquoted so that each can hold several shell words;
  // callers quote the parts that need it. The settings in host_env follow the -u options, so they
  // reach only this run.
  return test_support::run_shell("cd " + quoted(folder.string()) + " && env -u TAVLO -u COMSPEC " +
                                 host_env + " " + quoted(TAVLO_BINARY) + " " + arguments + " " +
                                 input + " 2>&1");
}

std::filesystem::path examples() { return std::filesystem::path(TAVLO_SOURCE_DIR) / "examples"; }

std::vector<std::string> Shown::snapshot_names() const {
  std::vector<std::string> names;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception, so a run that wrote nothing can be checked too.
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(snapshots, missing))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

pic_encoder::Image Shown::snapshot(const std::string& name) const {
  return pic_encoder::read_png(snapshots / name, 1024, 768);
}

Shown show(const std::filesystem::path& folder, const std::filesystem::path& snapshots,
           const std::string& card, const std::string& arguments) {
  Shown shown;
  shown.snapshots = snapshots;
  shown.result =
      tavlo(folder, "TAVLO_DISPLAY=png:" + quoted(snapshots.string()) + " TAVLO_CARD=" + card,
            "-W0 " + arguments);
  return shown;
}

Rgb pixel(const pic_encoder::Image& image, int x, int y) {
  // Three bytes a pixel, row by row: in a 640-wide image (2, 1) starts at byte (640 + 2) * 3 =
  // 1926. Coordinates are not checked, so they must lie inside the image.
  const uint8_t* p = &image.rgb[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

void set_pixel(pic_encoder::Image& image, int x, int y, Rgb rgb) {
  std::copy(rgb.begin(), rgb.end(),
            &image.rgb[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3]);
}

pic_encoder::Image filled(int width, int height, Rgb rgb) {
  pic_encoder::Image image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.rgb.insert(image.rgb.end(), rgb.begin(), rgb.end());
  return image;
}

std::set<Rgb> colours_of(const pic_encoder::Image& image) {
  std::set<Rgb> colours;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) colours.insert(pixel(image, x, y));
  return colours;
}

::testing::AssertionResult same_image(const pic_encoder::Image& expected,
                                      const pic_encoder::Image& shown) {
  // Sizes must match first, because the loop below reads both images with the expected one's
  // bounds.
  if (expected.width != shown.width || expected.height != shown.height)
    return ::testing::AssertionFailure()
           << "size " << shown.width << " x " << shown.height << ", expected " << expected.width
           << " x " << expected.height;
  int differences = 0;
  std::string first;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      const Rgb want = pixel(expected, x, y), got = pixel(shown, x, y);
      if (want == got) continue;
      // Only the first difference in row order is described; the count goes on.
      if (differences++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                std::to_string(got[2]) + ", expected " + std::to_string(want[0]) + "," +
                std::to_string(want[1]) + "," + std::to_string(want[2]);
    }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " pixels differ; first " << first;
}

Rgb through_dac(uint16_t colour) {
  // Doubling leaves the low bit of the 6-bit value 0, so full intensity 31 becomes 62 and widens
  // to 251, not 255.
  return {widen6(2 * red_of(colour)), widen6(2 * green_of(colour)), widen6(2 * blue_of(colour))};
}

Rgb as_32k(uint16_t colour) {
  return {widen5(red_of(colour)), widen5(green_of(colour)), widen5(blue_of(colour))};
}

Rgb as_64k(uint16_t colour) {
  // Green goes through 6 bits and the others through 5, so white comes out as 255, 251, 255.
  return {widen5(red_of(colour)), widen6(2 * green_of(colour)), widen5(blue_of(colour))};
}

std::vector<uint16_t> fixed_palette() {
  std::vector<uint16_t> palette;
  // Index bits 7-5 are green, 4-2 red and 1-0 blue, scaled to 5 bits: index 77 gives green 2 * 4 =
  // 8, red 3 * 4 = 12 and blue 1 * 8 = 8.
  for (unsigned i = 0; i < 256; ++i)
    palette.push_back(colour_of((i >> 2 & 7) * 4, (i >> 5 & 7) * 4, (i & 3) * 8));
  return palette;
}

std::vector<uint16_t> os2_palette() {
  // The viewer's table as it stands at program start, in 8-bit values.
  tavlo::reset_palette();
  std::vector<uint16_t> palette;
  for (const tavlo::PaletteEntry& e : tavlo::Palette)
    palette.push_back(colour_of(e.red >> 3, e.green >> 3, e.blue >> 3));
  return palette;
}

}  // namespace e2e
