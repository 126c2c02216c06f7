#include "png/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace png {

namespace {

enum Filter : uint8_t { none, sub, up, average, paeth, filter_count };
// Besides the five filters, each row may take the filter whose bytes have the
// smallest sum as signed values (the usual heuristic).
constexpr int adaptive = filter_count;

// The filters read only the unfiltered rows, so each loop is free of
// dependencies and the compiler vectorises it.
template <int bpp>
void filter_row(int filter, const uint8_t* row, const uint8_t* prior, uint8_t* out, std::size_t n) {
  switch (filter) {
    case none:
      std::memcpy(out, row, n);
      return;
    case sub:
      std::memcpy(out, row, bpp);
      for (std::size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
      return;
    case up:
      for (std::size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - prior[i]);
      return;
    case average:
      for (std::size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - (prior[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i)
        out[i] = uint8_t(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      return;
    case paeth:
      // With no left neighbour the predictor is the byte above.
      for (std::size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - prior[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        const int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = uint8_t(row[i] - predicted);
      }
      return;
  }
}

uint64_t signed_sum(const uint8_t* bytes, std::size_t n) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += unsigned(std::abs(int(int8_t(bytes[i]))));
  return sum;
}

// One row as PNG stores it: the filter's byte, then the filtered bytes.
// scratch holds filter_count rows for the adaptive choice.
template <int bpp>
void store_row(int filter, const uint8_t* row, const uint8_t* prior, uint8_t* out, std::size_t n,
               uint8_t* scratch) {
  if (filter != adaptive) {
    out[0] = uint8_t(filter);
    filter_row<bpp>(filter, row, prior, out + 1, n);
    return;
  }
  int best = none;
  uint64_t best_sum = ~uint64_t{0};
  for (int f = none; f < filter_count; ++f) {
    filter_row<bpp>(f, row, prior, scratch + f * n, n);
    const uint64_t sum = signed_sum(scratch + f * n, n);
    if (sum < best_sum) best = f, best_sum = sum;
  }
  out[0] = uint8_t(best);
  std::memcpy(out + 1, scratch + best * n, n);
}

struct Rows {
  const uint8_t* pixels;
  std::size_t bytes;  // a row's bytes
  int bpp;
};

// Rows [first, last) of the picture, filtered, appended to out.
void store_rows(const Rows& rows, int filter, std::size_t first, std::size_t last,
                std::vector<uint8_t>& out, std::vector<uint8_t>& scratch) {
  thread_local std::vector<uint8_t> zeros;  // the row above the first
  if (zeros.size() < rows.bytes) zeros.assign(rows.bytes, 0);
  if (filter == adaptive) scratch.resize(filter_count * rows.bytes);
  std::size_t at = out.size();
  out.resize(at + (last - first) * (rows.bytes + 1));
  for (std::size_t y = first; y < last; ++y, at += rows.bytes + 1) {
    const uint8_t* row = rows.pixels + y * rows.bytes;
    const uint8_t* prior = y == 0 ? zeros.data() : row - rows.bytes;
    if (rows.bpp == 3)
      store_row<3>(filter, row, prior, out.data() + at, rows.bytes, scratch.data());
    else
      store_row<1>(filter, row, prior, out.data() + at, rows.bytes, scratch.data());
  }
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Each thread keeps the compressor it used last, for the level it was made
// for: making one for each deflate would cost page faults in its tables, and
// keeping one for each level would hold their memory.
libdeflate_compressor* compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> kept;
  thread_local int kept_level = -1;
  if (level != kept_level) {
    kept.reset();
    kept_level = -1;
    kept.reset(libdeflate_alloc_compressor(level));
    if (!kept) throw std::bad_alloc();
    kept_level = level;
  }
  return kept.get();
}

// A zlib stream in a buffer left uninitialised: the compressor's bound is
// well above what it writes, and pages never written are never touched.
struct Packed {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

void deflate(int level, const std::vector<uint8_t>& data, Packed& out) {
  libdeflate_compressor* c = compressor(level);
  const std::size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  if (bound > out.capacity) {
    out.bytes.reset(new uint8_t[bound]);
    out.capacity = bound;
  }
  out.size = libdeflate_zlib_compress(c, data.data(), data.size(), out.bytes.get(), bound);
}

constexpr std::size_t band_rows = 16;

// The working buffers, kept by each thread from one picture to the next: a
// fresh buffer of a picture's size costs a page fault every 4 KiB.
struct Buffers {
  std::vector<uint8_t> indices, palette, scratch, sample, filtered;
  Packed packed;
};

// The filter that deflates smallest on the measured bands.
int choose_filter(const Rows& rows, std::size_t height, const Settings& settings,
                  Buffers& buffers) {
  const std::size_t share = std::size_t(settings.trial_share < 1 ? 1 : settings.trial_share);
  auto& [indices, palette, scratch, sample, filtered, packed] = buffers;
  int best = none;
  std::size_t best_size = ~std::size_t{0};
  for (int filter = none; filter <= adaptive; ++filter) {
    sample.clear();
    for (std::size_t band = 0; band * band_rows < height; band += share)
      store_rows(rows, filter, band * band_rows, std::min(height, (band + 1) * band_rows), sample,
                 scratch);
    deflate(settings.trial_level, sample, packed);
    if (packed.size < best_size) best = filter, best_size = packed.size;
  }
  return best;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                            uint8_t(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

// A chunk: its length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[5], const uint8_t* data,
               std::size_t size) {
  put32(out, uint32_t(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put32(out, libdeflate_crc32(0, out.data() + start, size + 4));
}

void put_chunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
  put_chunk(out, type, data.data(), data.size());
}

// The largest chunk a PNG decoder must take is 2^31 - 1 bytes; longer streams
// go in several IDAT chunks.
constexpr std::size_t max_chunk = std::size_t{1} << 30;

bool check(const Image& image, const Settings& settings, std::string& error) {
  const uint32_t max_side = 0x7FFFFFFF;
  const auto level = [](int l) { return l >= 0 && l <= 12; };
  if (!level(settings.level) || !level(settings.indexed_level) || !level(settings.trial_level))
    error = "no such compression level";
  else if (image.width == 0 || image.height == 0 || image.width > max_side ||
           image.height > max_side)
    error = "the picture's size is not one a PNG can hold";
  else if (!image.rgb == !image.indices)
    error = "no pixels given";
  else if (image.indices && (!image.palette || image.palette_size < 1 || image.palette_size > 256))
    error = "the palette has not 1 to 256 colours";
  else if (image.significant_bits < 1 || image.significant_bits > 8)
    error = "significant bits not 1 to 8";
  for (const auto& [keyword, text] : image.texts)
    if (error.empty() &&
        (keyword.empty() || keyword.size() > 79 || keyword.find('\0') != std::string::npos))
      error = "a text's keyword is not 1 to 79 bytes";
  return error.empty();
}

}  // namespace

bool index_colours(const uint8_t* rgb, std::size_t pixels, std::vector<uint8_t>& indices,
                   std::vector<uint8_t>& palette) {
  // An open-addressed table of the colours seen; a run of one colour, as in
  // borders and flat areas, costs one comparison a pixel.
  constexpr std::size_t slots = 1024;  // a power of two, well above 256
  std::array<uint32_t, slots> keys{};  // colour + 1; 0 marks a free slot
  std::array<uint8_t, slots> values{};
  palette.clear();
  // Grown as the pixels are read: most photographs give up within a few rows.
  indices.clear();
  uint32_t last = 0;
  uint8_t last_index = 0;
  for (std::size_t i = 0; i < pixels; ++i, rgb += 3) {
    const uint32_t key = (uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]) + 1;
    if (key != last) {
      std::size_t slot = (key * 2654435761u) >> 22 & (slots - 1);
      while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (slots - 1);
      if (keys[slot] == 0) {
        if (palette.size() == 256 * 3) return false;
        keys[slot] = key;
        values[slot] = uint8_t(palette.size() / 3);
        palette.insert(palette.end(), rgb, rgb + 3);
      }
      last = key;
      last_index = values[slot];
    }
    indices.push_back(last_index);
  }
  return true;
}

namespace {

void encode_checked(const Image& given, const Settings& settings, std::vector<uint8_t>& out) {
  const std::size_t pixels = std::size_t(given.width) * given.height;
  if (pixels / given.height != given.width || pixels > (SIZE_MAX - given.height) / 4)
    throw std::length_error("picture");
  Image image = given;
  thread_local Buffers buffers;
  auto& [indices, palette, scratch, sample, filtered, packed] = buffers;
  if (image.rgb && settings.palette && index_colours(image.rgb, pixels, indices, palette)) {
    image.rgb = nullptr;
    image.indices = indices.data();
    image.palette = palette.data();
    image.palette_size = unsigned(palette.size() / 3);
  }
  const int bpp = image.rgb ? 3 : 1;
  const Rows rows{image.rgb ? image.rgb : image.indices, std::size_t(image.width) * bpp, bpp};

  const int filter =
      settings.trial_share > 0 ? choose_filter(rows, image.height, settings, buffers) : up;
  filtered.clear();
  store_rows(rows, filter, 0, image.height, filtered, scratch);
  deflate(image.rgb ? settings.level : settings.indexed_level, filtered, packed);

  static const uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  out.insert(out.end(), signature, signature + 8);
  std::vector<uint8_t> data;
  put32(data, image.width);
  put32(data, image.height);
  data.insert(data.end(), {8, uint8_t(image.rgb ? 2 : 3), 0, 0, 0});
  put_chunk(out, "IHDR", data);
  if (image.significant_bits < 8) {
    const uint8_t bits = image.significant_bits;
    put_chunk(out, "sBIT", std::vector<uint8_t>{bits, bits, bits});
  }
  if (image.indices) put_chunk(out, "PLTE", image.palette, image.palette_size * 3);
  if (image.pixels_per_unit_x != 0 && image.pixels_per_unit_y != 0) {
    data.clear();
    put32(data, image.pixels_per_unit_x);
    put32(data, image.pixels_per_unit_y);
    data.push_back(0);  // the unit is unknown: the two give the aspect alone
    put_chunk(out, "pHYs", data);
  }
  for (const auto& [keyword, text] : image.texts) {
    // Keyword, then no compression, no language tag, no translated keyword.
    data.assign(keyword.begin(), keyword.end());
    data.insert(data.end(), {0, 0, 0, 0, 0});
    data.insert(data.end(), text.begin(), text.end());
    put_chunk(out, "iTXt", data);
  }
  for (std::size_t at = 0; at < packed.size; at += max_chunk)
    put_chunk(out, "IDAT", packed.bytes.get() + at, std::min(max_chunk, packed.size - at));
  put_chunk(out, "IEND", nullptr, 0);
}

}  // namespace

bool encode(const Image& image, const Settings& settings, std::vector<uint8_t>& out,
            std::string& error) {
  if (!check(image, settings, error)) return false;
  const std::size_t had = out.size();
  try {
    encode_checked(image, settings, out);
    return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::length_error&) {
    error = "the picture is too large";
  }
  out.resize(had);
  return false;
}

}  // namespace png
