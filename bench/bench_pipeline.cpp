// The line pipeline: decoded picture lines turned into screen lines in video
// memory (scaling and blending, colour conversion, direct-colour packing,
// bank writes), for a 768 x 512 photo-like picture on the default card at
// 640 x 480 with the automatic ratios (5:4 across, 15:16 down, so both axes
// blend). Decoding is left out: the lines the decoder would give are taken
// from the encoder and copied into the line ring one by one, as the decoder
// stores them, before each emit_line. Figures are per screen pixel written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/photo.h"
#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/flow.h"
#include "control/options.h"
#include "encoder/encoder.h"
#include "control/picture.h"
#include "pic/colour_count.h"
#include "platform/files.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "screen/emit.h"
#include "screen/mode_select.h"
#include "screen/scaling.h"

namespace {

using namespace tavlo;

constexpr int width = 768;
constexpr int height = 512;

const pic_encoder::EncodedPicture& photo() {
  static const pic_encoder::EncodedPicture picture =
      pic_encoder::encode_picture(bench::photo_like(width, height), {});
  return picture;
}

// The viewer as a run of these options leaves it just before the picture's
// first line: mode set, palette and colour tables ready, header read.
void prepare(const std::vector<std::string>& options) {
  platform::install_card(platform::default_card_profile());
  platform::HostHooks hooks;
  hooks.console_write = [](std::string_view) {};
  platform::set_host_hooks(hooks);
  reset_flow();
  std::vector<std::string> words = options;
  words.push_back("photo.pic");
  parse_options(words);
  reserve_picture_decoder();
  mode_info_buffer = static_cast<uint8_t*>(platform::allocate_block(256));
  select_screen_mode();

  const auto& picture = photo();
  if (settings.colour_mode < 3) {
    allocate_colour_lookup();
    allocate_colour_marks();
    // The pre-load pass's counts, for the optimised palette.
    if (settings.palette_kind == 1)
      for (const uint16_t c : picture.colours) {
        pic::count_cell(ColourLookup, static_cast<PixelWord>(c << 1));
        mark_colour(c);
      }
  }
  setup_palette(0);

  const platform::FileHandle file = platform::open_memory_file(picture.bytes);
  set_picture_file(file);
  read_header(true);
  platform::dos_close(file);
  // Centred by the scaled width, as program flow does.
  const int scaled = width * x_scale.numerator / x_scale.denominator;
  picture_info.left_margin =
      static_cast<int16_t>(std::max((settings.screen_width - scaled) / 2, 0));
  pic::start_decoding(picture_decoder, picture_info.height, true);
}

void BM_LinePipeline(benchmark::State& state, std::vector<std::string> options) {
  prepare(options);
  const bool palette_modes = settings.colour_mode < 3;
  // Each set starts with the colour tables as the palette setup left them.
  std::vector<uint16_t> lookup, marks;
  if (palette_modes) {
    lookup.assign(ColourLookup, ColourLookup + colour_count);
    marks.assign(ColourMarks, ColourMarks + colour_count);
  }
  const bool whole =
      x_scale.numerator % x_scale.denominator == 0 && y_scale.numerator % y_scale.denominator == 0;
  std::vector<PixelWord> lines(photo().colours.size());
  std::transform(photo().colours.begin(), photo().colours.end(), lines.begin(),
                 [](uint16_t c) { return static_cast<PixelWord>(c << 1); });
  int rows = 0;
  for (auto _ : state) {
    if (palette_modes) {
      state.PauseTiming();
      std::copy(lookup.begin(), lookup.end(), ColourLookup);
      std::copy(marks.begin(), marks.end(), ColourMarks);
      state.ResumeTiming();
    }
    reset_emit_position();
    select_bank(0);
    start_picture_scaling(settings.anti_alias && !whole);
    for (int y = 0; y < height; ++y) {
      std::copy_n(lines.data() + std::size_t(y) * width, width, pic::ring_line(picture_decoder, y));
      emit_line(y);
    }
    rows = emit_position.screen_row;
    benchmark::DoNotOptimize(platform::video_memory());
  }
  const double pixels =
      double(rows) *
      std::min<int>(settings.screen_width, width * x_scale.numerator / x_scale.denominator);
  state.counters["per_pixel"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["screen_pixels"] = pixels;
  reset_flow();
}

BENCHMARK_CAPTURE(BM_LinePipeline, direct_default, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinePipeline, C1_O1_dither, std::vector<std::string>{"-C1", "-O1"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinePipeline, C2_O1_error_carry, std::vector<std::string>{"-C2", "-O1"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinePipeline, C0_O0_nearest, std::vector<std::string>{"-C0", "-O0"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
