// PNG snapshots: the time and size of encoding the viewer's snapshots under
// several compressions (zlib level and strategy, PNG row filters, a palette
// for frames of at most 256 colours). The frames are the examples and a
// 768 x 512 photo-like picture as the viewer shows them at default options.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/flow.h"
#include "encoder/encoder.h"
#include "host/snapshot_png.h"
#include "photo.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

using Compression = host::PngCompression;
using Strategy = Compression::Strategy;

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

struct Snapshot {
  std::string name;
  platform::Frame frame;
};

std::vector<Snapshot> snapshots() {
  const std::string examples = TAVLO_SOURCE_DIR "/examples/";
  std::vector<Snapshot> shots;
  for (const char* name : {"gradient", "fractal", "plasma", "wheel", "hills"})
    shots.push_back({name, snapshot_of({examples + name + ".pic"})});
  shots.push_back({"pair", snapshot_of({examples + "pair_top.pic", examples + "pair_bottom.pic"})});
  const auto photo = pic_encoder::encode_picture(bench::photo_like(768, 512), {});
  const std::string path = "/tmp/tavlo-bench-photo-" + std::to_string(getpid()) + ".pic";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(photo.bytes.data(), 1, photo.bytes.size(), out);
    std::fclose(out);
    shots.push_back({"photo", snapshot_of({path})});
    std::remove(path.c_str());
  }
  return shots;
}

struct Choice {
  std::string name;
  Compression compression;
};

std::vector<Choice> choices() {
  const struct {
    const char* name;
    int filters;
  } filters[] = {{"none", Compression::none},
                 {"sub", Compression::sub},
                 {"up", Compression::up},
                 {"paeth", Compression::paeth},
                 {"adaptive", Compression::adaptive}};
  const struct {
    const char* name;
    Strategy strategy;
  } strategies[] = {{"default", Strategy::standard},
                    {"filtered", Strategy::filtered},
                    {"huffman", Strategy::huffman_only},
                    {"rle", Strategy::rle}};
  std::vector<Choice> list;
  const auto add = [&](int level, const auto& strategy, const auto& filter, bool palette) {
    list.push_back({std::string(palette ? "palette" : "rgb") + "/level:" + std::to_string(level) +
                        "/" + strategy.name + "/" + filter.name,
                    {level, strategy.strategy, filter.filters, palette}});
  };
  // The encoder's defaults (level 6, filtered, adaptive) are today's.
  for (const auto& filter : filters) {
    for (const int level : {1, 3, 6, 9}) add(level, strategies[0], filter, false);
    add(6, strategies[1], filter, false);
    for (const auto& strategy : {strategies[1], strategies[2], strategies[3]})
      add(1, strategy, filter, false);
    for (const auto& strategy : {strategies[0], strategies[3]}) add(1, strategy, filter, true);
    add(6, strategies[0], filter, true);
  }
  return list;
}

void BM_Snapshot(benchmark::State& state, const Snapshot* shot, Compression compression) {
  host::PngBytes png;
  std::string error;
  for (auto _ : state)
    if (!host::encode_png(shot->frame, compression, png, error)) state.SkipWithError(error.c_str());
  state.counters["bytes"] = double(png.size);
  state.counters["width"] = shot->frame.width;
  state.counters["height"] = shot->frame.height;
}

}  // namespace

int main(int argc, char** argv) {
  // Kept for the whole run: the benchmarks point at them.
  static const std::vector<Snapshot> shots = snapshots();
  for (const Snapshot& shot : shots)
    for (const Choice& choice : choices())
      benchmark::RegisterBenchmark(("BM_Snapshot/" + shot.name + "/" + choice.name).c_str(),
                                   BM_Snapshot, &shot, choice.compression)
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
