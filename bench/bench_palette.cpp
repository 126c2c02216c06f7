// The optimised palette of a two-picture set of 768 x 512 pixels each: the
// box splitting for a photo-like picture pair with thousands of colours, the
// popularity choice for a pair with 300.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "colour/colour_tables.h"
#include "colour/optimise.h"
#include "colour/palette.h"
#include "control/options.h"
#include "pic/colour_count.h"

namespace {

// Times tavlo::build_optimised_palette on synthetic colour counts, with no picture file or decoder
// involved. Each benchmark passes a counting function to build_from, which allocates the global
// colour tables, has them filled once and keeps a copy. Before every timed build the tables and
// PaletteSize are put back from that copy, so all iterations start from the same counts. Fixed
// random seeds keep the input alike between runs.
constexpr int picture_width = 768;
constexpr int picture_height = 512;

// One pixel of colour c, counted as the pre-load pass counts it.
void count_pixel(uint16_t c) {
  // The colour sits one bit up in a pixel word, so colour 5 is passed as 10, while mark_colour
  // takes it unshifted.
  tavlo::pic::count_cell(tavlo::ColourLookup, static_cast<tavlo::pic::PixelWord>(c << 1));
  tavlo::mark_colour(c);
}

// Rounds to the nearest level and clamps to 0 to 31, the range of a five-bit channel, as shading
// plus grain can dip below zero.
int channel(double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 31); }

// Smooth shading with a little grain, different for each picture.
void count_photo_pair() {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> grain(-1.5, 1.5);
  for (int picture = 0; picture < 2; ++picture)
    for (int y = 0; y < picture_height; ++y)
      for (int x = 0; x < picture_width; ++x) {
        const double p = picture * 1.7;
        const double r = 16 + 13 * std::sin(x / 97.0 + p) * std::cos(y / 71.0);
        const double g = 15 + 14 * std::cos(x / 131.0 - y / 89.0 + p);
        const double b = 14 + 12 * std::sin((x + y) / 113.0 + 2 * p);
        count_pixel(tavlo::make_colour(channel(r + grain(random)), channel(g + grain(random)),
                                       channel(b + grain(random))));
      }
}

// 300 colours, a few of them covering most of the pictures.
void count_300_colour_pair() {
  std::mt19937 random(2);
  std::vector<uint16_t> colours;
  // Repeated draws are dropped, so the loop ends with exactly 300 distinct colours.
  while (colours.size() < 300) {
    const uint16_t c = static_cast<uint16_t>(random() % tavlo::colour_count);
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  std::vector<double> weights(colours.size());
  // Weights fall as 1, 1/2, 1/3 and so on; they sum to about 6.28 over 300 colours, so the first
  // gets about 16% of the pixels.
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  for (int pixel = 0; pixel < 2 * picture_width * picture_height; ++pixel)
    count_pixel(colours[pick(random)]);
}

// The tables must exist before count_set runs, as it writes straight into them.
void build_from(benchmark::State& state, void (*count_set)()) {
  tavlo::settings.colour_mode = 0;
  tavlo::allocate_colour_lookup();
  tavlo::allocate_colour_marks();
  tavlo::PaletteSize = 0;
  count_set();
  const std::vector<uint16_t> lookup(tavlo::ColourLookup,
                                     tavlo::ColourLookup + tavlo::colour_count);
  const std::vector<uint16_t> marks(tavlo::ColourMarks, tavlo::ColourMarks + tavlo::colour_count);
  // After counting, PaletteSize holds the number of colours counted; after a build it is read as
  // the palette's size.
  const uint16_t colours = tavlo::PaletteSize;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(lookup.begin(), lookup.end(), tavlo::ColourLookup);
    std::copy(marks.begin(), marks.end(), tavlo::ColourMarks);
    tavlo::PaletteSize = colours;
    state.ResumeTiming();
    tavlo::build_optimised_palette();
    benchmark::DoNotOptimize(tavlo::Palette);
  }
  state.counters["colours"] = colours;
  state.counters["palette"] = tavlo::PaletteSize;
  tavlo::release_colour_tables();
}

void BM_BoxSplitting(benchmark::State& state) { build_from(state, count_photo_pair); }
void BM_PopularColours(benchmark::State& state) { build_from(state, count_300_colour_pair); }

BENCHMARK(BM_BoxSplitting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopularColours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
