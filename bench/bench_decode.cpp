// Decoding speed: a 768 x 512 photo-like picture (smooth gradients plus
// noise) through the pre-load pass, which decodes every pixel and counts its
// colour but draws nothing.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/options.h"
#include "encoder/encoder.h"
#include "photo.h"
#include "pic/bit_reader.h"
#include "pic/decoder.h"
#include "pic/header.h"
#include "pic/preload.h"
#include "platform/files.h"

namespace {

using namespace tavlo;

int decode_once(const std::vector<uint8_t>& file) {
  const platform::FileHandle handle = platform::open_memory_file(file);
  bits::set_input(handle);
  reset_colour_cache();
  read_header(false);
  allocate_chain_map();
  const int result = preload_picture();
  release_chain_map();
  platform::dos_close(handle);
  bits::reset();
  clear_line_ring();
  return result;
}

void BM_PreloadPhoto(benchmark::State& state) {
  constexpr int width = 768;
  constexpr int height = 512;
  const pic_encoder::EncodedPicture picture =
      pic_encoder::encode_picture(photo_like(width, height), {});
  reset_settings();
  if (!allocate_line_ring() || !allocate_colour_lookup() || !allocate_colour_marks()) {
    state.SkipWithError("no memory");
    return;
  }
  for (auto _ : state) {
    // A fresh set each time: counts and marks start at 0.
    std::fill_n(ColourLookup, 32768, uint16_t{0});
    std::fill_n(ColourMarks, 32768, uint16_t{0});
    PaletteSize = 0;
    benchmark::DoNotOptimize(decode_once(picture.bytes));
  }
  constexpr double pixels = double(width) * height;
  state.counters["per_pixel"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bits_per_pixel"] = double(picture.bytes.size()) * 8 / pixels;
  state.counters["colours"] = PaletteSize;
  release_colour_tables();
  release_line_ring();
}
BENCHMARK(BM_PreloadPhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
