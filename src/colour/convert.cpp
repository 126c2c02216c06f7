// Line colour conversion. In the direct-colour modes the scaled words are
// finished screen pixels already; in the 256-colour modes each word, a 15-bit
// colour, becomes a palette index: the nearest entry, the nearest after a
// 2 x 2 ordered offset, or the nearest to a per-colour target that carries
// the error of what was shown for that colour before. Every search result is
// kept in ColourLookup, so a colour is searched once per palette.
#include "colour/convert.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/options.h"
#include "screen/emit.h"

namespace tavlo {

OutputLine output_line;

namespace {

constexpr uint16_t colour_bits = 0x7FFF;

// A word with bit 15 set (a field moved up by option P) uses the table
// entries of its low 15 bits.
uint8_t resolve(uint16_t colour) {
  const uint16_t index = ColourLookup[colour & colour_bits];
  return index == lookup_unresolved ? nearest_palette_index(colour) : static_cast<uint8_t>(index);
}

// The palette as the nearest-colour search reads it: one row per channel, so
// that the distances to all 256 entries are worked out side by side, and
// entries beyond PaletteSize marked to lie farther than any real distance
// (3 x 31 x 31 at most). Made again whenever the palette differs from the
// copy it was made from, so it can never be stale.
struct SearchPalette {
  PaletteEntry made_from[256];
  int entries = 0;
  int16_t red[256], green[256], blue[256];
  int16_t unused[256];  // far_away or 0, ORed into the distance
};
constexpr int16_t far_away = 0x7FFF;
static_assert(sizeof(Palette) == 3 * 256, "Palette compared byte for byte");

const SearchPalette& search_palette(int entries) {
  static SearchPalette p;
  if (p.entries == entries && std::memcmp(p.made_from, Palette, sizeof Palette) == 0) return p;
  std::memcpy(p.made_from, Palette, sizeof Palette);
  p.entries = entries;
  // Entries not in use may hold anything (the 8-bit table of program start):
  // they count as black, so their distance stays in range before the mark.
  const PaletteEntry none{};
  for (int k = 0; k < 256; ++k) {
    const PaletteEntry& e = k < entries ? Palette[k] : none;
    p.red[k] = e.red;
    p.green[k] = e.green;
    p.blue[k] = e.blue;
    p.unused[k] = k < entries ? int16_t{0} : far_away;
  }
  return p;
}

int clamp_channel(int value) { return std::clamp(value, 0, 31); }

// Red, green, blue offsets of the 2 x 2 pattern by screen row and column parity.
constexpr int dither_offsets[2][2][3] = {{{1, 0, 1}, {-1, 1, 0}}, {{0, 0, 0}, {0, -1, -1}}};

void convert_nearest(int count) {
  // One lookup a pixel: a table read costs less than a branch on whether the
  // word repeats, which noisy pictures mispredict.
  for (int i = 0; i < count; ++i) output_line.bytes[i] = resolve(output_line.words[i]);
}

void convert_dithered(int count) {
  const int row = emit_position.screen_row & 1;
  for (int i = 0; i < count; ++i) {
    uint16_t c = output_line.words[i] & colour_bits;
    // A palette colour is shown as it is.
    if (ColourMarks[c] != colour_marked) {
      const int* offset = dither_offsets[row][i & 1];
      c = make_colour(clamp_channel(colour_red(c) + offset[0]),
                      clamp_channel(colour_green(c) + offset[1]),
                      clamp_channel(colour_blue(c) + offset[2]));
    }
    output_line.bytes[i] = resolve(c);
  }
}

void convert_diffused(int count) {
  const uint16_t* words = output_line.words;
  for (int i = 0; i < count;) {
    const uint16_t word = words[i];
    const uint16_t c = word & colour_bits;
    const uint16_t target = ColourMarks[c];
    const uint8_t k = resolve(target);
    // The target moves by what the shown entry missed, so the entries shown
    // for the colour average towards the colour itself.
    const PaletteEntry& shown = Palette[k];
    const uint16_t next =
        make_colour(clamp_channel(colour_red(target) + colour_red(c) - shown.red),
                    clamp_channel(colour_green(target) + colour_green(c) - shown.green),
                    clamp_channel(colour_blue(target) + colour_blue(c) - shown.blue));
    ColourMarks[c] = next;
    output_line.bytes[i++] = k;
    // A target that stayed put gives the same index for the rest of the run.
    if (next == target)
      while (i < count && words[i] == word) output_line.bytes[i++] = k;
  }
}

}  // namespace

FieldShifts field_shifts() {
  auto shift = [](uint8_t position) { return std::min<unsigned>(position, 16); };
  return {shift(settings.field_r), shift(settings.field_g), shift(settings.field_b)};
}

void convert_line(int count) {
  if (count <= 0) return;
  switch (settings.colour_mode) {
    case 0:
      convert_nearest(count);
      break;
    case 1:
      convert_dithered(count);
      break;
    case 2:
      convert_diffused(count);
      break;
    default:  // direct colour: the words are the screen pixels
      break;
  }
}

uint8_t nearest_palette_index(uint16_t colour) {
  const uint16_t c = colour & colour_bits;
  const int entries = std::min<int>(PaletteSize, 256);
  // With no palette entry at all there is nothing to search; entry 0 is the
  // black that an empty palette holds.
  int best = 0;
  if (entries > 0) {
    const SearchPalette& p = search_palette(entries);
    const int16_t r = static_cast<int16_t>(colour_red(c)),
                  g = static_cast<int16_t>(colour_green(c)),
                  b = static_cast<int16_t>(colour_blue(c));
    // Every entry's distance first, then the smallest, then the highest index
    // that has it: a tie goes to the higher index.
    int16_t distance[256];
    for (int k = 0; k < 256; ++k) {
      const int16_t dr = static_cast<int16_t>(r - p.red[k]),
                    dg = static_cast<int16_t>(g - p.green[k]),
                    db = static_cast<int16_t>(b - p.blue[k]);
      distance[k] = static_cast<int16_t>((dr * dr + dg * dg + db * db) | p.unused[k]);
    }
    int16_t nearest = far_away;
    for (const int16_t d : distance) nearest = std::min(nearest, d);
    best = entries - 1;
    while (distance[best] != nearest) --best;
  }
  ColourLookup[c] = static_cast<uint16_t>(best);
  return static_cast<uint8_t>(best);
}

}  // namespace tavlo
