// Palette setup. Before a set is drawn the 256-colour palette is chosen (the
// fixed 3-3-2 palette, the OS/2 palette or one optimised for the set), the
// colour tables are made ready for line conversion, the mode is set for the
// first set, the screen cleared and the DAC programmed in one block call.
#include "colour/palette.h"

#include <algorithm>

#include "colour/colour_tables.h"
#include "colour/optimise.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/console.h"
#include "platform/video.h"
#include "screen/emit.h"
#include "screen/mode_select.h"

namespace tavlo {

PaletteEntry Palette[256];
uint16_t PaletteSize = 0;

namespace {

// The OS/2 palette in 8-bit values: 16 fixed colours behind a dark red, a
// 7 x 8 x 4 grid with a few grid points taken by greys, then a row of greys.
constexpr uint8_t grid_red[7] = {0, 43, 85, 128, 170, 213, 255};
constexpr uint8_t grid_green[8] = {0, 36, 73, 109, 146, 182, 219, 255};
constexpr uint8_t grid_blue[4] = {0, 85, 170, 255};

constexpr PaletteEntry os2_first[17] = {
    {9, 0, 1},     {0, 0, 0},     {128, 0, 0},     {0, 146, 0},     {128, 146, 0},  {0, 0, 170},
    {128, 0, 170}, {0, 109, 170}, {132, 132, 132}, {206, 206, 206}, {255, 0, 0},    {0, 255, 0},
    {255, 255, 0}, {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

struct GreyEntry {
  uint8_t index;
  uint8_t grey;
};
constexpr GreyEntry os2_grid_greys[13] = {{19, 33},   {20, 99},  {31, 49},  {33, 16},  {45, 82},
                                          {48, 115},  {113, 8},  {115, 41}, {129, 25}, {209, 74},
                                          {212, 107}, {237, 90}, {240, 123}};
constexpr uint8_t os2_last_greys[15] = {58,  140, 148, 156, 165, 173, 181, 189,
                                        197, 66,  214, 222, 230, 239, 247};

void set_fixed_palette() {
  // Index bits: green 7-5, red 4-2, blue 1-0.
  for (int i = 0; i < 256; ++i)
    Palette[i] = {static_cast<uint8_t>(((i >> 2) & 7) * 4),
                  static_cast<uint8_t>(((i >> 5) & 7) * 4), static_cast<uint8_t>((i & 3) * 8)};
  PaletteSize = 256;
}

// With the fixed palette in the nearest-colour mode a colour's index is its
// channels with the low bits dropped, so every index is known in advance.
void fill_fixed_lookup() {
  for (int c = 0; c < colour_count; ++c)
    ColourLookup[c] = static_cast<uint16_t>((colour_green(c) >> 2) << 5 |
                                            (colour_red(c) >> 2) << 2 | colour_blue(c) >> 3);
}

void build_palette(int n) {
  switch (settings.palette_kind) {
    case 1:
      if (n == 0) platform::console_write("Palette initializing...\n");
      build_optimised_palette();
      break;
    case 0:
      if (settings.colour_mode == 0)
        fill_fixed_lookup();
      else
        fill_colour_lookup(lookup_unresolved);
      if (settings.colour_mode == 2) set_identity_marks();
      set_fixed_palette();
      break;
    default:  // 2 and 3: the OS/2 palette
      fill_colour_lookup(lookup_unresolved);
      if (settings.colour_mode == 2) set_identity_marks();
      // The table is converted to 5 bits on the first set only; later sets
      // find it converted.
      if (n == 0)
        for (PaletteEntry& e : Palette)
          e = {uint8_t(e.red >> 3), uint8_t(e.green >> 3), uint8_t(e.blue >> 3)};
      PaletteSize = 256;
      break;
  }
}

// The DAC takes 6-bit values: each 5-bit intensity goes out doubled.
void load_dac() {
  uint8_t rgb[256 * 3];
  for (int i = 0; i < 256; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(Palette[i].red * 2);
    rgb[3 * i + 1] = static_cast<uint8_t>(Palette[i].green * 2);
    rgb[3 * i + 2] = static_cast<uint8_t>(Palette[i].blue * 2);
  }
  platform::video_set_dac_block(0, 256, rgb);
}

}  // namespace

void reset_palette() {
  std::copy(std::begin(os2_first), std::end(os2_first), Palette);
  for (int r = 0; r < 7; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b)
        Palette[17 + 32 * r + 4 * g + b] = {grid_red[r], grid_green[g], grid_blue[b]};
  for (const GreyEntry& e : os2_grid_greys) Palette[e.index] = {e.grey, e.grey, e.grey};
  for (int i = 0; i < 15; ++i)
    Palette[241 + i] = {os2_last_greys[i], os2_last_greys[i], os2_last_greys[i]};
  PaletteSize = 0;
}

namespace {
// The program starts with the OS/2 palette in the table.
const bool palette_at_start = (reset_palette(), true);
}  // namespace

void setup_palette(int n) {
  const bool palette_modes = settings.colour_mode <= 2;
  if (palette_modes && n >= 0) build_palette(n);
  if (n == 0) set_video_mode(settings.video_mode);
  if (settings.clear_enabled && n >= 0) clear_screen();
  if (!settings.bios_pixels) select_bank(0);
  if (palette_modes) load_dac();
}

void mark_picture_palette() {
  // At most the 256 entries the picture palette holds.
  const int entries = picture_info.bits >= 8 ? 256 : 1 << picture_info.bits;
  for (int i = 0; i < entries; ++i) {
    const uint16_t c = PicturePalette[i] >> 1;
    ColourLookup[c] = 0xFFFF;  // counts as maximally frequent
    mark_colour(c);
  }
}

}  // namespace tavlo
