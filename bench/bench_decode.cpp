// Decoding speed of the PIC decoder library beside libspng, on the same
// pictures: PIC files given on the command line (or every .pic in a folder
// given), or else four pictures made here. Each picture's own RGB8 decode is
// encoded as PNG (RGB, or indexed for the palette pictures, at libspng's
// default compression), and both are decoded from memory to 8-bit RGB. The
// table after the run gives nanoseconds per pixel for both and the ratio
// PIC / PNG.
//
//   photo     768 x 512, smooth gradients plus noise: thousands of colours
//   flat      768 x 512, flat-colour shapes: long runs and chains
//   palette8  768 x 512 in 256 colours (depth 8)
//   palette4  768 x 512 in 16 colours (depth 4)
//
//   bench_decode [benchmark options] [FILE.pic | DIR]...
//   bench_decode --write DIR [FILE.pic | DIR]...   writes the pictures (the drawn
//                                ones if none are given) as DIR/NAME.pic and .png
//   bench_decode --stats [FILE.pic | DIR]...   what the pictures' streams hold
//   bench_decode --turns N [FILE.pic | DIR]...   N turns of each picture's RGB8
//                                decode and libspng's, the fastest of each
#include <benchmark/benchmark.h>
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;  // a palette picture, beside an indexed PNG
};

// The PIC file's own RGB8 decode, written as PNG (indexed for a palette
// picture): the same pixels both ways.
void add_png(Picture& p) {
  const std::vector<uint8_t>& pic = p.pic;
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, pic.data(), pic.size());
  tavlo_pic_info info{};
  tavlo_pic_get_info(ctx, &info);
  const uint32_t width = p.width = info.width;
  const uint32_t height = p.height = info.height;
  const bool indexed = p.indexed = info.palette_size > 0;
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
  p.png.assign(bytes, bytes + length);
  std::free(bytes);
  spng_ctx_free(enc);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench_decode: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

// The PIC files named, a folder standing for the .pic files in it.
std::vector<std::filesystem::path> pic_files(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const std::string& arg : args) {
    if (!fs::is_directory(arg)) {
      files.emplace_back(arg);
      continue;
    }
    std::vector<fs::path> in_folder;
    for (const auto& entry : fs::directory_iterator(arg))
      if (entry.path().extension() == ".pic") in_folder.push_back(entry.path());
    std::sort(in_folder.begin(), in_folder.end());
    files.insert(files.end(), in_folder.begin(), in_folder.end());
  }
  return files;
}

std::vector<std::string> picture_files;  // the command line's files and folders
std::vector<std::string> picture_names;  // in the order they are benchmarked

const std::map<std::string, Picture>& pictures() {
  static const std::map<std::string, Picture> all = [] {
    std::map<std::string, Picture> made;
    const auto add = [&](const std::string& name, std::vector<uint8_t> pic) {
      Picture p;
      p.pic = std::move(pic);
      add_png(p);
      made[name] = std::move(p);
      picture_names.push_back(name);
    };
    const auto draw = [&](const std::string& name, const pic_encoder::Image& image,
                          uint16_t depth) {
      pic_encoder::EncodeOptions options;
      options.depth = depth;
      add(name, pic_encoder::encode_picture(image, options).bytes);
    };
    if (picture_files.empty()) {
      draw("photo", bench::photo_like(width, height), 15);
      draw("flat", flat_shapes(), 15);
      draw("palette8", bench::photo_like(width, height), 8);
      draw("palette4", flat_shapes(), 4);
    }
    for (const auto& file : pic_files(picture_files)) add(file.stem().string(), read_file(file));
    return made;
  }();
  return all;
}

void set_counters(benchmark::State& state, const Picture& p, std::size_t file_bytes) {
  const double pixels = double(p.width) * p.height;
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bits_per_pixel"] = double(file_bytes) * 8 / pixels;
}

// One decode of each side into out (room for 4 bytes a pixel); false on failure.
bool decode_pic(const Picture& p, std::vector<uint8_t>& out, int format) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, p.pic.data(), p.pic.size());
  const bool ok = tavlo_pic_decode(ctx, out.data(), out.size(), format) == 0;
  tavlo_pic_free(ctx);
  benchmark::DoNotOptimize(out.data());
  return ok;
}

bool decode_png(const Picture& p, std::vector<uint8_t>& out) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, p.png.data(), p.png.size());
  const bool ok = spng_decode_image(ctx, out.data(), std::size_t(p.width) * p.height * 3,
                                    SPNG_FMT_RGB8, 0) == 0;
  spng_ctx_free(ctx);
  benchmark::DoNotOptimize(out.data());
  return ok;
}

std::vector<uint8_t> output_for(const Picture& p) {
  return std::vector<uint8_t>(std::size_t(p.width) * p.height * 4);
}

void BM_Pic(benchmark::State& state, const std::string& name, int format) {
  const Picture& p = pictures().at(name);
  std::vector<uint8_t> out = output_for(p);
  for (auto _ : state)
    if (!decode_pic(p, out, format)) state.SkipWithError("decode failed");
  set_counters(state, p, p.pic.size());
}

void BM_Png(benchmark::State& state, const std::string& name) {
  const Picture& p = pictures().at(name);
  std::vector<uint8_t> out = output_for(p);
  for (auto _ : state)
    if (!decode_png(p, out)) state.SkipWithError("decode failed");
  set_counters(state, p, p.png.size());
}

// Each picture's RGB8 decode and libspng's, in turns, the fastest of each:
// on a machine that others load, both sides meet the same load, and the
// fastest decode is the one least disturbed.
void print_turns(int turns) {
  std::printf("%-16s %10s %10s %8s\n", "picture", "PIC ns/px", "PNG ns/px", "PIC/PNG");
  for (const std::string& name : (pictures(), picture_names)) {
    const Picture& p = pictures().at(name);
    std::vector<uint8_t> out = output_for(p);
    double pic = HUGE_VAL, png = HUGE_VAL;
    for (int turn = 0; turn < turns; ++turn) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool pic_ok = decode_pic(p, out, TAVLO_PIC_FMT_RGB8);
      const auto t1 = std::chrono::steady_clock::now();
      const bool png_ok = decode_png(p, out);
      const auto t2 = std::chrono::steady_clock::now();
      if (!pic_ok || !png_ok) {
        std::printf("%s: decode failed\n", name.c_str());
        break;
      }
      pic = std::min(pic, std::chrono::duration<double, std::nano>(t1 - t0).count());
      png = std::min(png, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    const double pixels = double(p.width) * p.height;
    std::printf("%-16s %10.2f %10.2f %8.2f\n", name.c_str(), pic / pixels, png / pixels, pic / png);
  }
}

// The viewer's pre-load pass over the photo: every stored cell counted and
// every colour read marked, nothing drawn; the figure earlier decoders were
// measured by.
struct Counting : tavlo::pic::ColourCounting {
  bool line_done(int) { return false; }
};

void BM_Preload(benchmark::State& state, const std::string& name) {
  const Picture& p = pictures().at(name);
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
  set_counters(state, p, p.pic.size());
}

// What a picture's stream holds, read with the decoder's own pieces: the
// runs by the size of their length code, how many end past their line (the
// fast loop leaves those to the general one), cache hits, chains by their
// number of steps, and the bits each part takes.
void print_stats(const std::string& name, const Picture& p) {
  namespace pic = tavlo::pic;
  pic::Decoder d;
  pic::init_decoder(d);
  pic::ByteSource source;
  source.memory = p.pic.data();
  source.memory_size = p.pic.size();
  pic::set_source(d, source);
  pic::read_header(d);
  pic::start_decoding(d, d.header.height, false);
  pic::BitReader& r = d.reader;
  const auto bit = [&] { return (r.next - p.pic.data()) * 8 - r.count; };
  const int64_t width = d.header.width;
  const int64_t cells = width * d.header.height;
  const auto form = pic::detail::colour_form(d.header);
  int64_t runs = 0, crossing = 0, hits = 0, chains = 0;
  int64_t by_code[4] = {};   // code of 2, 4, 6-8, more bits
  int64_t by_steps[4] = {};  // chains of at most 1, 2, 3, 4 or more steps
  int64_t length_bits = 0, colour_bits = 0, chain_bits = 0;
  const int64_t start = bit();
  for (int64_t last = -1;;) {
    int64_t at = bit();
    const uint32_t length = pic::read_length(r);
    const int64_t code = bit() - at;
    length_bits += code;
    if (pic::failed(r) || last + length >= cells) break;
    ++runs;
    ++by_code[code <= 2 ? 0 : code <= 4 ? 1 : code <= 8 ? 2 : 3];
    crossing += (last + length) / width != std::max<int64_t>(last, 0) / width;
    last += length;
    at = bit();
    if (form == pic::detail::Form::basic) {
      const bool hit = pic::read_bit(r);
      hits += hit;
      pic::read_bits32(r, hit ? 7 : 15);
    } else if (form == pic::detail::Form::palette) {
      pic::read_bits(r, d.header.bits);
    } else {
      std::printf("%s: only the 15-bit and palette forms are counted\n", name.c_str());
      break;
    }
    colour_bits += bit() - at;
    at = bit();
    if (pic::read_bit(r)) {
      ++chains;
      // Its steps, read ahead on a copy of the reader: up to the end code or
      // the first that leaves the line.
      pic::BitReader ahead = r;
      int steps = 0;
      for (int64_t x = last % width; x >= 0 && x < width; ++steps) {
        const int code = pic::detail::read_step(ahead);
        if (code == 0) break;
        x += code - 3;
      }
      ++by_steps[std::clamp(steps, 1, 4) - 1];
      pic::record_chain(d, r, static_cast<int>(last % width), static_cast<int>(last / width));
    }
    chain_bits += bit() - at;
  }
  // Cells a chain reaches: one for each code in the chain map, whose blocks
  // all stay, as nothing here moves past their rows.
  int64_t chained = 0;
  for (int i = 0; i < d.chains.bands * d.chains.column_blocks; ++i)
    if (const uint16_t* block = d.chains.blocks[i])
      for (int w = 0; w < pic::chain_block_words; ++w)
        for (int k = 0; k < 16; k += 4) chained += (block[w] >> k & 15) != 0;
  const double n = double(std::max<int64_t>(runs, 1));
  const double c = double(std::max<int64_t>(chains, 1));
  const double px = double(std::max<int64_t>(cells, 1));
  std::printf(
      "%-14s %6.2f px/run  codes 2/4/6-8/more bits %4.1f %4.1f %4.1f %4.1f %%  past line %4.1f %%"
      "  hits %4.1f %%  chains %5.2f %%  steps <=1/2/3/more %4.1f %4.1f %4.1f %4.1f %%  chained "
      "cells "
      "%4.1f %%  bits/px length %.2f colour %.2f chain %.2f (all %.2f)\n",
      name.c_str(), px / n, 100 * by_code[0] / n, 100 * by_code[1] / n, 100 * by_code[2] / n,
      100 * by_code[3] / n, 100 * crossing / n,
      form == pic::detail::Form::basic ? 100 * hits / n : 0.0, 100 * chains / n,
      100 * by_steps[0] / c, 100 * by_steps[1] / c, 100 * by_steps[2] / c, 100 * by_steps[3] / c,
      100 * chained / px, length_bits / px, colour_bits / px, chain_bits / px,
      (bit() - start) / px);
  pic::release_decoder(d);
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
  if (argc >= 3 && std::string(argv[1]) == "--write") {
    picture_files.assign(argv + 3, argv + argc);
    for (const auto& [name, picture] : pictures()) {
      write_file(std::string(argv[2]) + "/" + name + ".pic", picture.pic);
      write_file(std::string(argv[2]) + "/" + name + ".png", picture.png);
    }
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--turns") {
    picture_files.assign(argv + 3, argv + argc);
    print_turns(std::max(1, std::atoi(argv[2])));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  const bool stats = argc > 1 && std::string(argv[1]) == "--stats";
  picture_files.assign(argv + 1 + stats, argv + argc);
  if (stats) {
    for (const std::string& name : (pictures(), picture_names))
      print_stats(name, pictures().at(name));
    return 0;
  }
  // The other output formats: "Pic-RGBA8/photo" and so on.
  const std::pair<const char*, int> formats[] = {{"", TAVLO_PIC_FMT_RGB8},
                                                 {"-RGBA8", TAVLO_PIC_FMT_RGBA8},
                                                 {"-BGRA8", TAVLO_PIC_FMT_BGRA8},
                                                 {"-GRB555", TAVLO_PIC_FMT_GRB555},
                                                 {"-INDEX8", TAVLO_PIC_FMT_INDEX8}};
  for (const std::string& name : (pictures(), picture_names)) {
    for (const auto& [suffix, format] : formats) {
      // Indexes only of the palette pictures.
      if (format == TAVLO_PIC_FMT_INDEX8 && !pictures().at(name).indexed) continue;
      benchmark::RegisterBenchmark(("Pic" + std::string(suffix) + "/" + name).c_str(), BM_Pic, name,
                                   format)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("Png/" + name).c_str(), BM_Png, name)
        ->Unit(benchmark::kMicrosecond);
  }
  const std::string preload = picture_files.empty() ? "photo" : picture_names.front();
  benchmark::RegisterBenchmark(("Preload/" + preload).c_str(), BM_Preload, preload)
      ->Unit(benchmark::kMicrosecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-14s %12s %12s %8s\n", "picture", "PIC ns/px", "PNG ns/px", "PIC/PNG");
  for (const std::string& name : picture_names) {
    const auto pic = reporter.figures.find("Pic/" + name);
    const auto png = reporter.figures.find("Png/" + name);
    if (pic == reporter.figures.end()) continue;
    if (png == reporter.figures.end())
      std::printf("%-14s %12.2f\n", name.c_str(), pic->second);
    else
      std::printf("%-14s %12.2f %12.2f %8.2f\n", name.c_str(), pic->second, png->second,
                  pic->second / png->second);
  }
  benchmark::Shutdown();
  return 0;
}
