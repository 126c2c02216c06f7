// PNG writing: the time and size of the PNGs tavlo-convert and the viewer's
// snapshots write, with the encoder's settings beside the anchor of libspng
// and zlib as they were used before (tavlo-convert: libspng's defaults;
// snapshots: zlib level 1, RLE, the up filter, a palette for frames of at
// most 256 colours).
//
// The drawn pictures are the examples and a 768 x 512 photo-like picture
// (pair is pair_top.pic with pair_bottom.pic on one screen); picture files
// given after the options are added as real ones:
//
//   bench_png [benchmark options] [PIC FILE...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/spng_encode.h"
#include "control/flow.h"
#include "encoder/encoder.h"
#include "host/snapshot_png.h"
#include "photo.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tavlo/pic.h"

namespace {

// The frame the png back end is handed at the end of one set.
platform::Frame snapshot_of(const std::vector<std::string>& files) {
  platform::Frame frame;
  platform::HostHooks hooks;
  hooks.console_write = [](std::string_view) {};
  hooks.pump_keys = [](bool) { return false; };
  hooks.screen_complete = [&frame](const std::vector<std::string>&) { platform::scan_out(frame); };
  platform::set_host_hooks(std::move(hooks));
  platform::install_card(platform::default_card_profile());
  platform::reset_keyboard();
  tavlo::reset_flow();
  std::vector<std::string> words = {"-W0"};
  words.insert(words.end(), files.begin(), files.end());
  try {
    tavlo::run_viewer(words);
  } catch (const platform::RunEnded&) {
  }
  platform::run_exit_cleanup();
  platform::set_host_hooks({});
  return frame;
}

// The picture tavlo-convert writes: the file's RGB8 decode.
platform::Frame decoded(const std::string& file) {
  platform::Frame frame;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return frame;
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_info info{};
  std::size_t size = 0;
  if (tavlo_pic_set_file(ctx, in) == 0 && tavlo_pic_get_info(ctx, &info) == 0 &&
      tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, &size) == 0) {
    frame.rgb.resize(size);
    if (tavlo_pic_decode(ctx, frame.rgb.data(), size, TAVLO_PIC_FMT_RGB8) == 0) {
      frame.width = int(info.width);
      frame.height = int(info.height);
      frame.pitch = frame.width * 3;
    }
  }
  tavlo_pic_free(ctx);
  std::fclose(in);
  return frame;
}

struct Picture {
  std::string name;  // drawn/NAME or real/NAME
  platform::Frame converted;
  platform::Frame snapshot;
};

Picture picture(const std::string& name, const std::vector<std::string>& files) {
  return {name, decoded(files.front()), snapshot_of(files)};
}

std::vector<Picture> pictures(int argc, char** argv) {
  const std::string examples = TAVLO_SOURCE_DIR "/examples/";
  std::vector<Picture> list;
  for (const char* name : {"gradient", "fractal", "plasma", "wheel", "hills"})
    list.push_back(picture(std::string("drawn/") + name, {examples + name + ".pic"}));
  list.push_back(picture("drawn/pair", {examples + "pair_top.pic", examples + "pair_bottom.pic"}));
  const auto photo = pic_encoder::encode_picture(bench::photo_like(768, 512), {});
  const std::string path = "/tmp/tavlo-bench-photo-" + std::to_string(getpid()) + ".pic";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(photo.bytes.data(), 1, photo.bytes.size(), out);
    std::fclose(out);
    list.push_back(picture("drawn/photo", {path}));
    std::remove(path.c_str());
  }
  for (int i = 1; i < argc; ++i)
    list.push_back(picture("real/" + std::filesystem::path(argv[i]).stem().string(), {argv[i]}));
  return list;
}

void report(benchmark::State& state, const platform::Frame& frame, std::size_t bytes) {
  if (bytes == 0) state.SkipWithError("encoding failed");
  state.counters["bytes"] = double(bytes);
  state.counters["pixels"] = double(frame.width) * frame.height;
}

void BM_Spng(benchmark::State& state, const platform::Frame* frame,
             bench::SpngCompression compression) {
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes = bench::spng_encode(frame->rgb.data(), uint32_t(frame->width), uint32_t(frame->height),
                               compression);
  report(state, *frame, bytes);
}

void BM_Encoder(benchmark::State& state, const platform::Frame* frame, png::Settings settings) {
  host::PngBytes png;
  std::string error;
  png::Image image;
  image.width = uint32_t(frame->width);
  image.height = uint32_t(frame->height);
  png::Rows rows;  // as the snapshot writer's: each row after a byte for its filter
  rows.bytes = std::size_t(frame->pitch);
  rows.data.resize(image.height * (rows.bytes + 1));
  for (auto _ : state) {
    for (uint32_t y = 0; y < image.height; ++y)  // they are filtered where they are
      std::memcpy(rows.row(y), frame->rgb.data() + y * rows.bytes, rows.bytes);
    png.clear();
    if (!png::encode(image, rows, settings, png, error)) png.clear();
  }
  report(state, *frame, png.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Kept for the whole run: the benchmarks point at them.
  static const std::vector<Picture> list = pictures(argc, argv);
  const auto add = [](const std::string& name, auto function, const platform::Frame& frame,
                      auto settings) {
    benchmark::RegisterBenchmark(name.c_str(), function, &frame, settings)
        ->Unit(benchmark::kMillisecond);
  };
  for (const Picture& p : list) {
    if (p.converted.width == 0 || p.snapshot.width == 0) {
      std::fprintf(stderr, "cannot decode %s\n", p.name.c_str());
      return 1;
    }
    const std::string convert = "BM_Convert/" + p.name + "/";
    add(convert + "libspng", BM_Spng, p.converted, bench::spng_convert);
    // Each level for RGB and palette pictures alike, as it is, then the
    // default's pair.
    for (const int level : {1, 2, 4, 6, 7, 9, 12}) {
      png::Settings settings = png::fast_settings;
      settings.level = settings.indexed_level = level;
      settings.level_by_gain = false;
      add(convert + "level:" + std::to_string(level), BM_Encoder, p.converted, settings);
    }
    add(convert + "default", BM_Encoder, p.converted, png::fast_settings);
    add(convert + "small", BM_Encoder, p.converted, png::small_settings);
    const std::string snapshot = "BM_Snapshot/" + p.name + "/";
    add(snapshot + "libspng", BM_Spng, p.snapshot, bench::spng_snapshot);
    add(snapshot + "encoder", BM_Encoder, p.snapshot, host::snapshot_compression);
    // What snapshots took before they were deflated by runs.
    png::Settings level_1 = host::snapshot_compression;
    level_1.runs = false;
    add(snapshot + "level:1", BM_Encoder, p.snapshot, level_1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
