// Snapshot screens as PNG files, encoded into memory.
#include "host/snapshot_png.h"

#include <algorithm>
#include <bitset>

#include "png/run_deflate.h"

namespace host {

namespace {

static_assert(snapshot_compression.runs && snapshot_compression.trial_share == 0,
              "screens of many colours are filtered up and deflated by runs here");
constexpr uint8_t up_filter = 2;

// Whether rows spread over a direct-colour screen show more than 256
// colours, so that its file is RGB; told from the words in its memory, as
// each field of at most 8 bits is widened apart from the others: words that
// differ in the fields' bits are different colours. A word costs a bit
// test, where a row's colours counted from its scan-out cost more than the
// deflate of a piece. Any other screen (8-bit, or a field wider than a
// byte) is left to the encoder, which counts its colours whole.
bool shows_many_colours(const platform::Screen& screen) {
  const platform::CardMode& mode = screen.mode;
  if (mode.bits_per_pixel <= 8) return false;
  unsigned fields = 0;
  for (int k = 0; k < 3; ++k) {
    if (mode.layout_size[k] > 8) return false;
    fields |= ((1u << mode.layout_size[k]) - 1) << mode.layout_position[k];
  }
  std::bitset<1 << 16> seen;
  unsigned colours = 0;
  const auto new_colour = [&](unsigned word) {
    if (seen[word]) return false;
    seen.set(word);
    return ++colours > 256;
  };
  const auto few = [&](std::size_t y) {
    const std::size_t width = platform::line_pixels_in(mode, screen.memory.size(), y);
    const uint8_t* in = screen.memory.data() + y * mode.bytes_per_line;
    for (std::size_t x = 0; x < width; ++x)
      if (new_colour((in[2 * x] | in[2 * x + 1] << 8) & fields)) return false;
    return width == mode.width || !new_colour(0);  // pixels beyond the memory are black
  };
  return !png::look_at_spread_rows(mode.height, few);
}

// Bytes [from, to) of the screen's rows filtered up, each after its
// filter's byte, at bytes. The rows are scanned out a few at a time into a
// band of this thread's, after the row above them: small enough to stay in
// the cache and to add little to the memory each deflating thread keeps.
void put_filtered(const platform::Screen& screen, std::size_t from, std::size_t to,
                  uint8_t* bytes) {
  if (from == to) return;
  constexpr std::size_t band_rows = 16;
  const std::size_t row = std::size_t{screen.mode.width} * 3, stride = row + 1;
  const std::size_t first = from / stride, last = (to - 1) / stride + 1;
  thread_local std::vector<uint8_t> band;
  band.resize((band_rows + 1) * row);
  if (first > 0)
    platform::scan_out_rows(screen, first - 1, first, band.data(), row);
  else
    std::fill_n(band.begin(), row, uint8_t{0});  // the top row is less nothing
  for (std::size_t top = first; top < last; top += band_rows) {
    const std::size_t bottom = std::min(last, top + band_rows);
    if (top > first) std::copy_n(band.begin() + std::ptrdiff_t(band_rows * row), row, band.begin());
    platform::scan_out_rows(screen, top, bottom, band.data() + row, row);
    for (std::size_t y = top; y < bottom; ++y) {
      const std::size_t start = y * stride;
      std::size_t at = std::max(from, start) - start;
      const std::size_t end = std::min(to, start + stride) - start;
      uint8_t* out = bytes + (start + at - from);
      if (at == 0) *out++ = up_filter, at = 1;
      const uint8_t* pixels = band.data() + (y - top + 1) * row;
      png::filter_up(pixels + at - 1, pixels + at - 1 - row, end - at, out);
    }
  }
}

}  // namespace

bool encode_png(const platform::Screen& screen, png::Rows& rows, PngBytes& png,
                std::string& error) {
  png::Image image;
  image.width = screen.mode.width;
  image.height = screen.mode.height;
  const std::size_t row = std::size_t{image.width} * 3;
  png.clear();
  if (image.width > 0 && image.height > 0 && shows_many_colours(screen)) {
    const std::size_t size = (row + 1) * image.height;
    return png::encode_stream(
        image,
        [&](std::vector<uint8_t>& stream) {
          stream.reserve(stream.size() + size / 3 + 4096);  // photographs take about a quarter
          png::deflate_runs(
              size,
              [&](std::size_t from, std::size_t to, uint8_t* bytes) {
                put_filtered(screen, from, to, bytes);
              },
              stream);
        },
        png, error);
  }
  rows.bytes = row;
  rows.data.resize(image.height * (rows.bytes + 1));
  platform::scan_out(screen, rows.row(0), rows.bytes + 1);
  return png::encode(image, rows, snapshot_compression, png, error);
}

}  // namespace host
