// Running the built tavlo binary and reading back what its png back end
// wrote: snapshots, and the colours the card puts on screen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "encoder/image.h"
#include "support/test_support.h"

namespace e2e {

extern const std::string banner;
// Printed on the text screen before the first set's optimised palette.
constexpr char palette_lines[] = "Pre-loading...\nPalette initializing...\n";
// The author message of examples/hills.pic.
constexpr char hills_message[] = "\nMessage from author....\nHills at dusk, in flat colours\n\n";

// One shell word.
std::string quoted(const std::string& text);

// Runs tavlo in a folder with a clean environment (no TAVLO, no COMSPEC) and
// keys from `input` (a shell redirection). Both output streams are collected.
test_support::CommandResult tavlo(const std::filesystem::path& folder, const std::string& host_env,
                                  const std::string& arguments,
                                  const std::string& input = "</dev/null");

// The committed example pictures.
std::filesystem::path examples();

// A run with the png back end: no wait, keys from /dev/null, snapshots into
// their own folder.
struct Shown {
  test_support::CommandResult result;
  std::filesystem::path snapshots;
  std::vector<std::string> snapshot_names() const;  // sorted
  pic_encoder::Image snapshot(const std::string& name) const;
};
Shown show(const std::filesystem::path& folder, const std::filesystem::path& snapshots,
           const std::string& card, const std::string& arguments);

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb black = {0, 0, 0};

Rgb pixel(const pic_encoder::Image& image, int x, int y);
void set_pixel(pic_encoder::Image& image, int x, int y, Rgb rgb);
pic_encoder::Image filled(int width, int height, Rgb rgb);
std::set<Rgb> colours_of(const pic_encoder::Image& image);

// Equal size and pixels; on a difference, where the first one is and how many.
::testing::AssertionResult same_image(const pic_encoder::Image& expected,
                                      const pic_encoder::Image& shown);

// What the card sends for a colour (green 14-10, red 9-5, blue 4-0): a DAC
// register loaded with the doubled 5-bit values; a 5:5:5 pixel; a 5:6:5
// pixel whose 6-bit green field holds the 5 bits at its top.
Rgb through_dac(uint16_t colour);
Rgb as_32k(uint16_t colour);
Rgb as_64k(uint16_t colour);

// The palettes of the 256-colour modes, as 15-bit colours by index: the
// fixed 3-3-2 palette and the OS/2 palette cut to 5 bits.
std::vector<uint16_t> fixed_palette();
std::vector<uint16_t> os2_palette();

// A 5-bit and a 6-bit value widened to 8 bits as the card does.
constexpr uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
constexpr uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

constexpr uint16_t colour_of(unsigned red, unsigned green, unsigned blue) {
  return static_cast<uint16_t>(green << 10 | red << 5 | blue);
}
constexpr unsigned red_of(uint16_t c) { return c >> 5 & 31; }
constexpr unsigned green_of(uint16_t c) { return c >> 10 & 31; }
constexpr unsigned blue_of(uint16_t c) { return c & 31; }

}  // namespace e2e
