// PNG files written into memory: the container of our own, deflate by
// libdeflate's whole-buffer compressor or, for snapshots, by runs alone
// (run_deflate.h). 8-bit RGB or palette pictures.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace png {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  // Either packed RGB rows (width x 3 bytes each) ...
  const uint8_t* rgb = nullptr;
  // ... or one palette index a pixel, with the palette's RGB triples.
  const uint8_t* indices = nullptr;
  const uint8_t* palette = nullptr;
  unsigned palette_size = 0;     // 1 to 256 entries
  uint8_t significant_bits = 8;  // sBIT, the same for every channel: written when below 8
  // pHYs: pixels per unit (unit unknown) on each axis, written when not 0.
  uint32_t pixels_per_unit_x = 0;
  uint32_t pixels_per_unit_y = 0;
  std::vector<std::pair<std::string, std::string>> texts;  // iTXt: keyword, UTF-8 text
};

// A picture's rows laid out as PNG stores them, each after a byte for its
// filter: rows decoded here are filtered where they are, which spares the
// encoder a copy of the picture.
struct Rows {
  std::size_t bytes = 0;      // a row's pixel bytes: width x 3 for RGB, width for indices
  std::vector<uint8_t> data;  // 1 + bytes a row
  uint8_t* row(std::size_t y) { return data.data() + y * (bytes + 1) + 1; }
};

// How hard to work. The row filter is chosen by measuring: bands of rows are
// filtered with each filter and deflated at trial_level, and the smallest
// wins; the picture is then deflated at its level.
struct Settings {
  int level = 7;          // libdeflate's level for RGB, 0 to 12
  int indexed_level = 1;  // and for palette pictures (a third of the bytes, deflated smaller)
  int trial_level = 1;    // the level the filters are measured at
  int trial_share = 8;    // one band in this many is measured (1: all; 0: none, the up filter)
  bool palette = true;    // RGB of at most 256 colours is written with a palette
  // RGB takes a lower level than `level` when the chosen filter deflated
  // well below the rows' minimum-sum choice, the usual encoders' filter: it
  // has already gained what the higher level would. When it did not, its top
  // third takes level 6 and the rest `level`, in one stream.
  bool level_by_gain = false;
  // Deflate by runs of a byte alone (run_deflate.h) instead of libdeflate
  // at either level: for snapshots, whose filtered rows are mostly runs.
  bool runs = false;
};

// tavlo-convert's default and --small; bench/README.md ("PNG encoder") has
// the measurements they were chosen by.
constexpr Settings fast_settings = {7, 1, 1, 8, true, true};
constexpr Settings small_settings = {12, 12, 1, 1, true, false};

// The PNG file of image, appended to out. False with error set, and out as
// it was, when the image cannot be written (bad size, palette, keyword or
// level; out of memory).
bool encode(const Image& image, const Settings& settings, std::vector<uint8_t>& out,
            std::string& error);

// The same with the pixels in rows (palette indices when image.palette is
// given, RGB otherwise; image.rgb and image.indices are not read), which are
// filtered in place: their pixels are lost.
bool encode(const Image& image, Rows& rows, const Settings& settings, std::vector<uint8_t>& out,
            std::string& error);

// Appends the zlib stream of a picture's filtered rows to the vector given.
using ZlibStream = std::function<void(std::vector<uint8_t>&)>;

// The PNG file of image with its filtered rows deflated by zlib_stream, for
// a writer that makes them its own way (image's pixels are not read;
// image.palette is given for palette rows).
bool encode_stream(const Image& image, const ZlibStream& zlib_stream, std::vector<uint8_t>& out,
                   std::string& error);

// The pixels of packed RGB as palette indices, when they have at most 256
// colours: palette gets the colours' RGB triples in order of appearance.
bool index_colours(const uint8_t* rgb, std::size_t pixels, std::vector<uint8_t>& indices,
                   std::vector<uint8_t>& palette);

// Rows of a picture of height rows (at least 1) spread over it, in an order
// that halves the gaps between them (0, h/2, h/4, 3h/4, ...), up to a quarter
// of them, each given to look until it returns false: a photograph's colours
// change from its top to its bottom, so a few such rows show more than 256
// where rows in order may take a sky's worth. Whether look took them all.
template <class Look>
bool look_at_spread_rows(std::size_t height, Look look) {
  if (!look(std::size_t{0})) return false;
  std::size_t rows = 1;
  for (std::size_t step = std::bit_ceil(height) / 2; step > 0 && rows < height / 4; step /= 2)
    for (std::size_t y = step; y < height && rows < height / 4; y += 2 * step, ++rows)
      if (!look(y)) return false;
  return true;
}

// out[i] = row[i] - prior[i], the up filter, over n bytes.
void filter_up(const uint8_t* row, const uint8_t* prior, std::size_t n, uint8_t* out);

}  // namespace png
