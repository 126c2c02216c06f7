// A machine ready for the colour code: the emulated card, the viewer at its
// program-start state, the product table built, both colour tables held and
// the screen fields as mode selection leaves them for VBE mode 101h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/options.h"
#include "screen/scaling.h"
#include "support/test_support.h"

namespace tavlo {
inline void PrintTo(const PaletteEntry& e, std::ostream* out) {
  *out << "(" << int{e.red} << ", " << int{e.green} << ", " << int{e.blue} << ")";
}
}  // namespace tavlo

namespace colour_test {

using Rgb = tavlo::PaletteEntry;

class ColourTest : public ::testing::Test {
 protected:
  ColourTest() {
    EXPECT_TRUE(tavlo::allocate_colour_lookup());
    EXPECT_TRUE(tavlo::allocate_colour_marks());
    tavlo::Settings& s = tavlo::settings;
    s.video_mode = 0x101;
    s.screen_width = 640;
    s.screen_height = 480;
    s.bytes_per_line = 640;
    s.window_number = 0;
    s.window_granularity = 0;
    s.colour_mode = 0;
  }
  ~ColourTest() override { tavlo::release_colour_tables(); }

  // What the pre-load leaves for a colour with `count` pixels.
  static void count_colour(uint16_t colour, uint16_t count) {
    tavlo::ColourLookup[colour] = count;
    tavlo::mark_colour(colour);
  }

  static void set_entry(int k, int red, int green, int blue) {
    tavlo::Palette[k] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                         static_cast<uint8_t>(blue)};
  }

  test_support::TestMachine machine;
};

}  // namespace colour_test
