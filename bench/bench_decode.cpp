// Decoding speed of the PIC decoder library beside libspng, on the same
// pictures: each picture is made here, encoded as PIC and as PNG (RGB, or
// indexed for the palette pictures, at libspng's default compression), and
// both are decoded from memory to 8-bit RGB. The table after the run gives
// nanoseconds per pixel for both and the ratio PIC / PNG.
//
//   photo     768 x 512, smooth gradients plus noise: thousands of colours
//   flat      768 x 512, flat-colour shapes: long runs and chains
//   palette8  768 x 512 in 256 colours (depth 8)
//   palette4  768 x 512 in 16 colours (depth 4)
//
//   bench_decode [benchmark options]
//   bench_decode --write DIR     writes the pictures as DIR/NAME.pic and .png
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/photo.h"
#include "encoder/encoder.h"
#include "pic/colour_count.h"
#include "pic/decode_loop.h"
#include "tavlo/pic.h"

namespace {

constexpr int width = 768;
constexpr int height = 512;

// Hills under a sky and a sun: a few flat colours with curved edges.
pic_encoder::Image flat_shapes() {
  pic_encoder::Image image{width, height, {}};
  image.rgb.resize(std::size_t(width) * height * 3);
  uint8_t* p = image.rgb.data();
  constexpr uint8_t colours[4][3] = {{90, 140, 220}, {40, 120, 60}, {30, 90, 40}, {80, 60, 30}};
  constexpr uint8_t sun[3] = {250, 220, 80};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double ridge = 300 + 60 * std::sin(x / 90.0) + 30 * std::sin(x / 23.0);
      const bool in_sun = (x - 600) * (x - 600) + (y - 120) * (y - 120) < 60 * 60;
      const int band = y < ridge ? 0 : 1 + static_cast<int>((y - ridge) / 60) % 3;
      const uint8_t* c = in_sun ? sun : colours[band];
      for (int i = 0; i < 3; ++i) *p++ = c[i];
    }
  }
  return image;
}

struct Picture {
  std::vector<uint8_t> pic;
  std::vector<uint8_t> png;
};

// The PIC file's own RGB8 decode, written as PNG: the same pixels both ways.
std::vector<uint8_t> png_of(const std::vector<uint8_t>& pic, bool indexed) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, pic.data(), pic.size());
  std::size_t size = 0;
  tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, &size);
  std::vector<uint8_t> rgb(size);
  if (const int error = tavlo_pic_decode(ctx, rgb.data(), rgb.size(), TAVLO_PIC_FMT_RGB8)) {
    std::fprintf(stderr, "bench_decode: %s\n", tavlo_pic_strerror(error));
    if (FILE* f = std::fopen("/tmp/bench_bad.pic", "wb")) {
      std::fwrite(pic.data(), 1, pic.size(), f);
      std::fclose(f);
    }
    std::abort();
  }
  tavlo_pic_free(ctx);

  spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(enc, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  std::vector<uint8_t> data = rgb;
  if (indexed) {
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    std::map<uint32_t, uint8_t> index;
    data.assign(std::size_t(width) * height, 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
      const uint32_t c =
          uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
      auto [it, added] = index.emplace(c, static_cast<uint8_t>(index.size()));
      if (added) plte.entries[it->second] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255};
      data[i] = it->second;
    }
    plte.n_entries = static_cast<uint32_t>(index.size());
    spng_set_ihdr(enc, &ihdr);
    spng_set_plte(enc, &plte);
  } else {
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(enc, &ihdr);
  }
  if (const int error =
          spng_encode_image(enc, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
    std::fprintf(stderr, "bench_decode: %s\n", spng_strerror(error));
    std::abort();
  }
  std::size_t length = 0;
  int error = 0;
  auto* bytes = static_cast<uint8_t*>(spng_get_png_buffer(enc, &length, &error));
  std::vector<uint8_t> png(bytes, bytes + length);
  std::free(bytes);
  spng_ctx_free(enc);
  return png;
}

const std::map<std::string, Picture>& pictures() {
  static const std::map<std::string, Picture> all = [] {
    std::map<std::string, Picture> made;
    const auto add = [&](const std::string& name, const pic_encoder::Image& image, uint16_t depth) {
      pic_encoder::EncodeOptions options;
      options.depth = depth;
      Picture p;
      p.pic = pic_encoder::encode_picture(image, options).bytes;
      p.png = png_of(p.pic, depth <= 8);
      made[name] = std::move(p);
    };
    add("photo", bench::photo_like(width, height), 15);
    add("flat", flat_shapes(), 15);
    add("palette8", bench::photo_like(width, height), 8);
    add("palette4", flat_shapes(), 4);
    return made;
  }();
  return all;
}

void set_counters(benchmark::State& state, std::size_t file_bytes) {
  constexpr double pixels = double(width) * height;
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bits_per_pixel"] = double(file_bytes) * 8 / pixels;
}

void BM_Pic(benchmark::State& state, const std::string& name, int format) {
  const Picture& p = pictures().at(name);
  std::vector<uint8_t> rgb(std::size_t(width) * height * 4);
  for (auto _ : state) {
    tavlo_pic* ctx = tavlo_pic_new();
    tavlo_pic_set_buffer(ctx, p.pic.data(), p.pic.size());
    if (tavlo_pic_decode(ctx, rgb.data(), rgb.size(), format) != 0)
      state.SkipWithError("decode failed");
    tavlo_pic_free(ctx);
    benchmark::DoNotOptimize(rgb.data());
  }
  set_counters(state, p.pic.size());
}

void BM_Png(benchmark::State& state, const std::string& name) {
  const Picture& p = pictures().at(name);
  std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, p.png.data(), p.png.size());
    if (spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0) != 0)
      state.SkipWithError("decode failed");
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(rgb.data());
  }
  set_counters(state, p.png.size());
}

// The viewer's pre-load pass over the photo: every stored cell counted and
// every colour read marked, nothing drawn; the figure earlier decoders were
// measured by.
struct Counting : tavlo::pic::ColourCounting {
  bool line_done(int) { return false; }
};

void BM_Preload(benchmark::State& state) {
  const Picture& p = pictures().at("photo");
  std::vector<uint16_t> counts(32768), marks(32768);
  tavlo::pic::Decoder decoder;
  tavlo::pic::init_decoder(decoder);
  tavlo::pic::ByteSource source;
  source.memory = p.pic.data();
  source.memory_size = p.pic.size();
  for (auto _ : state) {
    std::fill(counts.begin(), counts.end(), 0);
    std::fill(marks.begin(), marks.end(), 0);
    tavlo::pic::set_source(decoder, source);
    tavlo::pic::read_header(decoder);
    tavlo::pic::start_decoding(decoder, decoder.header.height, false);
    Counting counting{{counts.data(), marks.data()}};
    benchmark::DoNotOptimize(tavlo::pic::decode_lines(decoder, counting, decoder.lines));
  }
  tavlo::pic::release_decoder(decoder);
  set_counters(state, p.pic.size());
}

// Collects ns per pixel by benchmark name, for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
      const auto it = run.counters.find("ns_per_pixel");
      if (it != run.counters.end()) figures[run.run_name.function_name] = it->second.value;
    }
  }
  std::map<std::string, double> figures;  // "Pic/photo" -> ns per pixel
};

}  // namespace

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "bench_decode: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") {
    for (const auto& [name, picture] : pictures()) {
      write_file(std::string(argv[2]) + "/" + name + ".pic", picture.pic);
      write_file(std::string(argv[2]) + "/" + name + ".png", picture.png);
    }
    return 0;
  }
  // The other output formats: "Pic-RGBA8/photo" and so on.
  const std::pair<const char*, int> formats[] = {{"", TAVLO_PIC_FMT_RGB8},
                                                 {"-RGBA8", TAVLO_PIC_FMT_RGBA8},
                                                 {"-BGRA8", TAVLO_PIC_FMT_BGRA8},
                                                 {"-GRB555", TAVLO_PIC_FMT_GRB555},
                                                 {"-INDEX8", TAVLO_PIC_FMT_INDEX8}};
  for (const char* name : {"photo", "flat", "palette8", "palette4"}) {
    for (const auto& [suffix, format] : formats) {
      // Indexes only of the palette pictures.
      if (format == TAVLO_PIC_FMT_INDEX8 && !std::string(name).starts_with("palette")) continue;
      benchmark::RegisterBenchmark(("Pic" + std::string(suffix) + "/" + name).c_str(), BM_Pic,
                                   std::string(name), format)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("Png/" + std::string(name)).c_str(), BM_Png, std::string(name))
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Preload/photo", BM_Preload)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-10s %12s %12s %8s\n", "picture", "PIC ns/px", "PNG ns/px", "PIC/PNG");
  for (const char* name : {"photo", "flat", "palette8", "palette4"}) {
    const auto pic = reporter.figures.find("Pic/" + std::string(name));
    const auto png = reporter.figures.find("Png/" + std::string(name));
    if (pic == reporter.figures.end() || png == reporter.figures.end()) continue;
    std::printf("%-10s %12.2f %12.2f %8.2f\n", name, pic->second, png->second,
                pic->second / png->second);
  }
  benchmark::Shutdown();
  return 0;
}
