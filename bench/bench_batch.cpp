// A batch run: 40 copies of a 768 x 512 photo-like picture shown by one tavlo
// process at default options, with TAVLO_DISPLAY=none (the anchor) and with
// png:DIR, where every set's snapshot is written. Side by side in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "encoder/encoder.h"
#include "photo.h"

namespace {

namespace fs = std::filesystem;

constexpr int batch_size = 40;

struct Batch {
  fs::path folder;
  Batch() {
    folder = fs::temp_directory_path() / ("tavlo-bench-batch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const auto photo = pic_encoder::encode_picture(bench::photo_like(768, 512), {});
    for (int i = 1; i <= batch_size; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photo%02d.pic", i);
      std::ofstream(folder / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(photo.bytes.data()),
                 std::streamsize(photo.bytes.size()));
    }
  }
  ~Batch() { fs::remove_all(folder); }
};

const Batch& batch() {
  static const Batch instance;
  return instance;
}

void run_batch(benchmark::State& state, const std::string& display) {
  const fs::path& folder = batch().folder;
  const std::string command = "cd '" + folder.string() + "' && TAVLO_DISPLAY=" + display + " '" +
                              TAVLO_BINARY + "' -W0 'photo*.pic' </dev/null >/dev/null 2>&1";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder / "shots");
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tavlo failed");
  }
  state.counters["sets"] = batch_size;
}

void BM_BatchNone(benchmark::State& state) { run_batch(state, "none"); }
void BM_BatchPng(benchmark::State& state) {
  run_batch(state, "png:shots");
  if (fs::exists(batch().folder / "shots" / "photo40.png")) return;
  state.SkipWithError("no snapshots written");
}
BENCHMARK(BM_BatchNone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_BatchPng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
