// Throughput of tavlo-convert on a folder of pictures, with N pictures at
// once, beside its anchor measured in the same run: the same pictures stored
// as PNG, each read, decoded and written again as PNG with libspng in one
// process (what a user converting PNGs would have).
//
// The drawn folder holds 8 pictures of 640 x 480, 25 copies each: two of each
// of a noisy 15-bit gradient, flat 15-bit shapes, 256 and 16 colours. PIC
// files given after the options take their place, 2 copies each. With
// TAVLO_CONVERT_BEFORE naming another tavlo-convert, that one is timed too.
//
//   bench_convert [benchmark options] [PIC FILE...]
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/png_io.h"
#include "tavlo/pic.h"

namespace {

namespace fs = std::filesystem;

constexpr int width = 640;
constexpr int height = 480;

pic_encoder::Image draw(unsigned seed, bool flat) {
  pic_encoder::Image image{width, height, std::vector<uint8_t>(std::size_t(width) * height * 3)};
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, flat ? 0.0 : 6.0);
  uint8_t* p = image.rgb.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double ridge = 300 + 60 * std::sin((x + seed * 40) / 90.0);
      const double flat_rgb[2][3] = {{90, 140, 220}, {40, 120, 60}};
      const double* c = flat_rgb[y < ridge ? 0 : 1];
      const double smooth[3] = {40 + 180.0 * x / width, 60 + 150.0 * y / height,
                                128 + 100.0 * ((x - y + int(seed)) % 256) / 256.0 - 50.0};
      for (int k = 0; k < 3; ++k) {
        const double v = (flat ? c[k] : smooth[k]) + noise(random);
        *p++ = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return image;
}

// A PIC file's own RGB8 decode, as the anchor's PNG holds it.
pic_encoder::Image decoded(const std::vector<uint8_t>& pic) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, pic.data(), pic.size());
  tavlo_pic_info info{};
  std::size_t size = 0;
  if (tavlo_pic_get_info(ctx, &info) != 0 ||
      tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, &size) != 0)
    std::abort();
  pic_encoder::Image image{int(info.width), int(info.height), std::vector<uint8_t>(size)};
  if (tavlo_pic_decode(ctx, image.rgb.data(), size, TAVLO_PIC_FMT_RGB8) != 0) std::abort();
  tavlo_pic_free(ctx);
  return image;
}

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PIC files of the folder: drawn, or the files given.
std::vector<std::vector<uint8_t>> originals(const std::vector<std::string>& files) {
  std::vector<std::vector<uint8_t>> pics;
  for (const std::string& file : files) pics.push_back(read_all(file));
  if (!pics.empty()) return pics;
  for (unsigned seed = 1; seed <= 2; ++seed)
    for (const auto& [flat, depth] : {std::pair{false, 15}, {true, 15}, {false, 8}, {true, 4}}) {
      pic_encoder::EncodeOptions options;
      options.depth = static_cast<uint16_t>(depth);
      pics.push_back(pic_encoder::encode_picture(draw(seed, flat), options).bytes);
    }
  return pics;
}

struct Folder {
  fs::path root = fs::temp_directory_path() / ("tavlo-bench-convert-" + std::to_string(getpid()));
  fs::path pics = root / "pic";
  fs::path pngs = root / "png";
  fs::path out = root / "out";
  int pictures = 0;
  explicit Folder(const std::vector<std::string>& files) {
    fs::create_directories(pics);
    fs::create_directories(pngs);
    const int copies = files.empty() ? 25 : 2;
    for (const std::vector<uint8_t>& pic : originals(files)) {
      // The PNG holds exactly the pixels the PIC file decodes to.
      const pic_encoder::Image image = decoded(pic);
      for (int copy = 0; copy < copies; ++copy, ++pictures) {
        const std::string name = "p" + std::to_string(pictures);
        std::ofstream(pics / (name + ".pic"), std::ios::binary)
            .write(reinterpret_cast<const char*>(pic.data()), std::streamsize(pic.size()));
        pic_encoder::write_png(pngs / (name + ".png"), image);
      }
    }
  }
  ~Folder() { fs::remove_all(root); }
};

const Folder* folder = nullptr;

void set_rate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * folder->pictures);
}

void BM_Convert(benchmark::State& state, const std::string& program) {
  const std::string command = program + " --force -j " + std::to_string(state.range(0)) + " -o '" +
                              folder->out.string() + "' '" + folder->pics.string() +
                              "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tavlo-convert failed");
  set_rate(state);
}

void BM_SpngAnchor(benchmark::State& state) {
  const Folder& f = *folder;
  fs::create_directories(f.out);
  std::vector<uint8_t> rgb;
  for (auto _ : state)
    for (const auto& entry : fs::directory_iterator(f.pngs)) {
      const std::vector<uint8_t> bytes = read_all(entry.path());
      spng_ctx* dec = spng_ctx_new(0);
      spng_set_png_buffer(dec, bytes.data(), bytes.size());
      spng_ihdr ihdr{};
      spng_get_ihdr(dec, &ihdr);
      rgb.resize(std::size_t(ihdr.width) * ihdr.height * 3);
      if (spng_decode_image(dec, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0) != 0)
        state.SkipWithError("decode failed");
      spng_ctx_free(dec);
      std::FILE* file = std::fopen((f.out / entry.path().filename()).c_str(), "wb");
      spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
      spng_set_png_file(enc, file);
      spng_set_ihdr(enc, &ihdr);
      if (spng_encode_image(enc, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        state.SkipWithError("encode failed");
      spng_ctx_free(enc);
      std::fclose(file);
    }
  set_rate(state);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static const Folder made(std::vector<std::string>(argv + 1, argv + argc));
  folder = &made;
  benchmark::RegisterBenchmark("BM_SpngAnchor", BM_SpngAnchor)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  std::vector<std::pair<std::string, std::string>> programs = {
      {"BM_Convert", TAVLO_CONVERT_BINARY}};
  if (const char* before = std::getenv("TAVLO_CONVERT_BEFORE"))
    programs.emplace_back("BM_ConvertBefore", before);
  for (const auto& [name, program] : programs) {
    auto* bench = benchmark::RegisterBenchmark(name.c_str(), BM_Convert, program);
    bench->ArgName("j")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    for (const int jobs : {1, 2, 4, 8, 15}) bench->Arg(jobs);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
