// A batch run: 40 pictures shown by one tavlo process at default options,
// with TAVLO_DISPLAY=none (the anchor) and with png:DIR, where every set's
// snapshot is written. Side by side in one run. The pictures are copies of a
// 768 x 512 photo-like picture, or the PIC files given after the options,
// taken in turn until there are 40. With TAVLO_BEFORE naming another tavlo,
// its png:DIR run is timed too (several, separated by spaces, each in turn).
//
//   bench_batch [benchmark options] [PIC FILE...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "photo.h"

namespace {

namespace fs = std::filesystem;

constexpr int batch_size = 40;

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Batch {
  fs::path folder;
  explicit Batch(const std::vector<std::string>& files) {
    folder = fs::temp_directory_path() / ("tavlo-bench-batch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<std::vector<uint8_t>> pictures;
    for (const std::string& file : files) pictures.push_back(read_all(file));
    if (pictures.empty())
      pictures.push_back(pic_encoder::encode_picture(bench::photo_like(768, 512), {}).bytes);
    for (int i = 1; i <= batch_size; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photo%02d.pic", i);
      const std::vector<uint8_t>& bytes = pictures[std::size_t(i - 1) % pictures.size()];
      std::ofstream(folder / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
  }
  ~Batch() { fs::remove_all(folder); }
};

const Batch* made = nullptr;
const Batch& batch() { return *made; }

void run_batch(benchmark::State& state, const std::string& program, const std::string& display) {
  const fs::path& folder = batch().folder;
  const std::string command = "cd '" + folder.string() + "' && TAVLO_DISPLAY=" + display + " '" +
                              program + "' -W0 'photo*.pic' </dev/null >/dev/null 2>&1";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder / "shots");
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tavlo failed");
  }
  state.counters["sets"] = batch_size;
  if (display != "none" && !fs::exists(folder / "shots" / "photo40.png"))
    state.SkipWithError("no snapshots written");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static const Batch pictures(std::vector<std::string>(argv + 1, argv + argc));
  made = &pictures;
  // Each run: its name, the tavlo it runs and the display.
  std::vector<std::array<std::string, 3>> runs = {{"BM_BatchNone", TAVLO_BINARY, "none"},
                                                  {"BM_BatchPng", TAVLO_BINARY, "png:shots"}};
  // TAVLO_BEFORE="A B ...": the first is BM_BatchPngBefore, the next
  // BM_BatchPngBefore2 and so on.
  std::istringstream before(std::getenv("TAVLO_BEFORE") ? std::getenv("TAVLO_BEFORE") : "");
  for (std::string program; before >> program;)
    runs.push_back({"BM_BatchPngBefore" + (runs.size() > 2 ? std::to_string(runs.size() - 1) : ""),
                    program, "png:shots"});
  for (const auto& [name, program, display] : runs) {
    benchmark::RegisterBenchmark(name.c_str(), run_batch, program, display)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
