// Throughput of tavlo-convert on a folder of 200 pictures, with N pictures
// at once, beside its anchor measured in the same run: the same 200
// pictures stored as PNG, each read, decoded and written again as PNG with
// libspng in one process (the PNG writing is what a conversion cannot avoid).
//
// The folder holds 8 pictures of 640 x 480, 25 copies each: two of each of
// a noisy 15-bit gradient, flat 15-bit shapes, 256 and 16 colours.
//
//   bench_convert [benchmark options]
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/png_io.h"
#include "tavlo/pic.h"

namespace {

namespace fs = std::filesystem;

constexpr int width = 640;
constexpr int height = 480;
constexpr int copies = 25;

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

struct Folder {
  fs::path root = fs::temp_directory_path() / ("tavlo-bench-convert-" + std::to_string(getpid()));
  fs::path pics = root / "pic";
  fs::path pngs = root / "png";
  fs::path out = root / "out";
  Folder() {
    fs::create_directories(pics);
    fs::create_directories(pngs);
    int made = 0;
    for (unsigned seed = 1; seed <= 2; ++seed)
      for (const auto& [flat, depth] : {std::pair{false, 15}, {true, 15}, {false, 8}, {true, 4}}) {
        pic_encoder::EncodeOptions options;
        options.depth = static_cast<uint16_t>(depth);
        const auto encoded = pic_encoder::encode_picture(draw(seed, flat), options);
        // The PNG holds exactly the pixels the PIC file decodes to.
        tavlo_pic* ctx = tavlo_pic_new();
        tavlo_pic_set_buffer(ctx, encoded.bytes.data(), encoded.bytes.size());
        pic_encoder::Image decoded{width, height,
                                   std::vector<uint8_t>(std::size_t(width) * height * 3)};
        if (tavlo_pic_decode(ctx, decoded.rgb.data(), decoded.rgb.size(), TAVLO_PIC_FMT_RGB8) != 0)
          std::abort();
        tavlo_pic_free(ctx);
        for (int copy = 0; copy < copies; ++copy, ++made) {
          const std::string name = "p" + std::to_string(made);
          std::ofstream(pics / (name + ".pic"), std::ios::binary)
              .write(reinterpret_cast<const char*>(encoded.bytes.data()),
                     static_cast<std::streamsize>(encoded.bytes.size()));
          pic_encoder::write_png(pngs / (name + ".png"), decoded);
        }
      }
  }
  ~Folder() { fs::remove_all(root); }
};

const Folder& folder() {
  static const Folder made;
  return made;
}

void set_rate(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * 8 * copies); }

void BM_Convert(benchmark::State& state) {
  const Folder& f = folder();
  const std::string command = std::string(TAVLO_CONVERT_BINARY) + " --force -j " +
                              std::to_string(state.range(0)) + " -o '" + f.out.string() + "' '" +
                              f.pics.string() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tavlo-convert failed");
  set_rate(state);
}

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_SpngAnchor(benchmark::State& state) {
  const Folder& f = folder();
  fs::create_directories(f.out);
  std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
  for (auto _ : state)
    for (const auto& entry : fs::directory_iterator(f.pngs)) {
      const std::vector<uint8_t> bytes = read_all(entry.path());
      spng_ctx* dec = spng_ctx_new(0);
      spng_set_png_buffer(dec, bytes.data(), bytes.size());
      if (spng_decode_image(dec, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0) != 0)
        state.SkipWithError("decode failed");
      spng_ctx_free(dec);
      std::FILE* file = std::fopen((f.out / entry.path().filename()).c_str(), "wb");
      spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
      spng_set_png_file(enc, file);
      spng_ihdr ihdr{};
      ihdr.width = width;
      ihdr.height = height;
      ihdr.bit_depth = 8;
      ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
      spng_set_ihdr(enc, &ihdr);
      if (spng_encode_image(enc, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        state.SkipWithError("encode failed");
      spng_ctx_free(enc);
      std::fclose(file);
    }
  set_rate(state);
}

}  // namespace

BENCHMARK(BM_SpngAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Convert)
    ->ArgName("j")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
