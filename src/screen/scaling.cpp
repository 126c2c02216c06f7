// Scaling and anti-aliasing. A ratio n : d measures one picture pixel (or
// line) as n units and one screen pixel (or line) as d units. Whole ratios step
// through the picture, showing, repeating or skipping items; other ratios
// blend each screen item as the area-weighted mean of the picture items it
// covers, first down the columns (into the BlendLine), then along the line.
// The sums are 16-bit arithmetic; blending along a line works its three
// components as lanes of one word and takes each quotient from a table.
#include "screen/scaling.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "colour/convert.h"
#include "control/options.h"
#include "control/picture.h"

namespace tavlo {

uint16_t ProductTable[32 * 64];
BlendLine blend_line;
VerticalScaling vertical_scaling;

namespace {

constexpr int max_line_pixels = 1024;
// The ratio limits (n div d and d div n at most 6) keep a blended screen line
// within eight picture lines, which is all the ring holds.
constexpr int max_blend_lines = 8;

// A screen pixel of d units covers its first picture pixel and at most
// ceil((d - 1) / n) more, so at most d div n + 2, and the ratio limits keep
// d div n at most 6.
constexpr int max_taps = 8;

// The weights of a screen item add up to its ratio term, at most 63, so a sum
// of products is at most 31 x 63 and every quotient can come from a table.
constexpr int max_sum = 31 * 63;

// Tables of (s / d) << shift in 16 bits, one for each shift, for every sum s
// up to 31 d, made again when d or a shift changes: bits moved past bit 15
// are lost, as in pack_direct_pixel. They lie one after the other, so that a
// small d touches little memory.
template <int Tables>
struct Quotients {
  uint16_t d = 0;
  unsigned shifts[Tables] = {};
  uint16_t of[Tables * (max_sum + 1)];
};
Quotients<1> down_quotients;

// The first table; the others follow every 31 d + 1 entries.
template <int Tables>
const uint16_t* quotients(Quotients<Tables>& q, uint16_t d, const unsigned (&shifts)[Tables]) {
  if (q.d == d && std::equal(shifts, shifts + Tables, q.shifts)) return q.of;
  q.d = d;
  std::copy_n(shifts, Tables, q.shifts);
  const TermDivisor divisor(d);
  uint16_t* entry = q.of;
  for (const unsigned shift : shifts)
    for (int s = 0; s <= 31 * d; ++s)
      *entry++ = static_cast<uint16_t>(unsigned{divisor.divide(static_cast<uint16_t>(s))} << shift);
  return q.of;
}

enum class Step { skip, show_next, show_again };

// One step of the stepping rule over an axis with ratio n : d.
Step step(int16_t& a, int16_t& b, int16_t n, int16_t d) {
  a = static_cast<int16_t>(a + n);
  b = static_cast<int16_t>(b + d);
  if (a < b && b - a >= n) {
    b = static_cast<int16_t>(b - d);
    return Step::skip;
  }
  Step shown = Step::show_next;
  if (b < a && a - b >= d) {
    a = static_cast<int16_t>(a - n);
    shown = Step::show_again;
  }
  if (a == b) a = b = 0;
  return shown;
}

// The 5-bit components of a PixelWord: green in bits 11-15, red 6-10, blue 1-5.
unsigned red_of(PixelWord w) { return (w >> 6) & 31; }
unsigned green_of(PixelWord w) { return (w >> 11) & 31; }
unsigned blue_of(PixelWord w) { return (w >> 1) & 31; }

// The column after the line's last pixel. Worked in int, not 16 bits, so that
// a margin near 32767 (an ID-15 position) cannot wrap round to a small end.
int line_end(int count) {
  return std::min(picture_info.left_margin + count, int{settings.screen_width});
}

// The screen pixels of a line that can show: from the margin to the screen's
// right edge, and at most max_line_pixels. The rest would never be written,
// so they are not made.
int shown_pixels() {
  return std::clamp(int{settings.screen_width} - picture_info.left_margin, 0, max_line_pixels);
}

// The picture pixels a blended line reads to make its first `pixels` screen
// pixels: screen pixel k ends at unit (k + 1) d of the line and picture pixel
// x at unit (x + 1) n, so the last one read holds unit pixels x d - 1.
int blended_source_pixels(int pixels) {
  const int n = x_scale.numerator, d = x_scale.denominator;
  return std::min<int>(picture_info.width, (pixels * d + n - 1) / n);
}

bool next_stepped_line(int line) {
  VerticalScaling& v = vertical_scaling;
  const Step shown = step(v.a, v.b, y_scale.numerator, y_scale.denominator);
  if (shown != Step::show_again) ++v.next_source_line;
  if (shown == Step::skip) return false;
  std::copy_n(picture_line(line), picture_info.width, blend_line.pixels);
  return true;
}

bool next_blended_line(int line) {
  VerticalScaling& v = vertical_scaling;
  const uint16_t n = static_cast<uint16_t>(y_scale.numerator);
  const uint16_t d = static_cast<uint16_t>(y_scale.denominator);
  uint16_t weights[max_blend_lines];
  uint16_t r = static_cast<uint16_t>(v.a);  // units of the current source line not yet used
  uint16_t m = static_cast<uint16_t>(v.b);  // units the screen line still needs
  int k = 0;
  while (m > r) {
    // The following source line is not decoded yet (or lies beyond the ring).
    if (v.next_source_line + k >= line || k + 1 == max_blend_lines) return false;
    weights[k++] = r;
    m = static_cast<uint16_t>(m - r);
    r = n;
  }
  weights[k] = m;
  r = static_cast<uint16_t>(r - m);
  m = d;

  // Over the pixels the line shows in blocks of a fixed count within the ring
  // width, line by line in each, so that the compiler works on many pixels at
  // once (sums past the shown pixels are not used). The sums stay 16-bit, at
  // most 31 x d.
  const int width = blended_source_pixels(shown_pixels());
  const uint16_t* means = quotients(down_quotients, d, {6});
  constexpr int block = 64;
  static_assert(max_picture_width % block == 0);
  for (int start = 0; start < width; start += block) {
    uint16_t sums[3][block];
    auto blend_in = [&](int j, bool first) {
      const PixelWord* words = picture_line(v.next_source_line + j) + start;
      const uint16_t weight = weights[j];
      for (int x = 0; x < block; ++x) {
        const PixelWord w = words[x];
        sums[0][x] = static_cast<uint16_t>((first ? 0 : sums[0][x]) + red_of(w) * weight);
        sums[1][x] = static_cast<uint16_t>((first ? 0 : sums[1][x]) + green_of(w) * weight);
        sums[2][x] = static_cast<uint16_t>((first ? 0 : sums[2][x]) + blue_of(w) * weight);
      }
    };
    blend_in(0, true);
    for (int j = 1; j <= k; ++j) blend_in(j, false);
    const int end = std::min(block, width - start);
    for (int x = 0; x < end; ++x) {
      uint16_t* components = blend_line.components[start + x];
      components[0] = means[sums[0][x]];
      components[1] = means[sums[1][x]];
      components[2] = means[sums[2][x]];
    }
  }
  v.next_source_line = static_cast<uint16_t>(v.next_source_line + k);
  v.a = static_cast<int16_t>(r);
  v.b = static_cast<int16_t>(m);
  return true;
}

// The line's settings are read into locals first: the compiler cannot tell
// that writing an output word leaves them alone.
int scale_stepped_line() {
  const FieldShifts at = field_shifts();
  const int16_t n = x_scale.numerator, d = x_scale.denominator;
  const int width = picture_info.width, limit = shown_pixels();
  int16_t a = 0, b = 0;
  int x = 0, count = 0;
  while (x < width && count < limit) {
    const Step shown = step(a, b, n, d);
    if (shown != Step::skip) {
      const PixelWord w = blend_line.pixels[x];
      output_line.words[count++] = pack_direct_pixel(at, red_of(w), green_of(w), blue_of(w));
    }
    if (shown != Step::show_again) ++x;
  }
  return line_end(count);
}

// The plan of a blended line along the line, made once for each ratio, width
// and shown length: screen pixel k is the weighted sum of picture pixels
// first[k] onwards, by the weights from k x stride (0 past the pixels it
// covers), taps of them for every screen pixel.
struct AlongPlan {
  uint16_t n = 0, d = 0;
  int width = -1, limit = -1;
  int count = 0;   // screen pixels made
  int taps = 0;    // the most picture pixels any screen pixel covers
  int stride = 0;  // at least taps: d div n + 2
  uint16_t first[max_line_pixels];
  uint8_t weights[max_line_pixels * max_taps];
};
AlongPlan along;
Quotients<3> along_quotients;

// The stepping of units along the line, as it was worked pixel by pixel: each
// weight is what picture pixel x gives to screen pixel count.
void plan_along(uint16_t n, uint16_t d, int width, int limit) {
  AlongPlan& p = along;
  p.n = n;
  p.d = d;
  p.width = width;
  p.limit = limit;
  p.taps = 0;
  p.stride = d / n + 2;
  uint16_t r = n;  // units of pixel x not yet used
  uint16_t m = d;  // units the screen pixel still needs
  int x = 0, count = 0;
  bool started = false;  // screen pixel count has a picture pixel already
  auto add = [&](uint16_t weight) {
    if (weight == 0) return;  // a pixel used up exactly by the screen pixel before
    if (!started) {
      p.first[count] = static_cast<uint16_t>(x);
      std::fill_n(p.weights + count * p.stride, p.stride, uint8_t{0});
      started = true;
    }
    const int tap = x - p.first[count];
    p.weights[count * p.stride + tap] = static_cast<uint8_t>(weight);
    p.taps = std::max(p.taps, tap + 1);
  };
  while (x < width && count < limit) {
    if (r < m) {
      // A screen pixel still partly uncovered at the line's end is not produced.
      add(r);
      m = static_cast<uint16_t>(m - r);
      ++x;
      r = n;
    } else {
      add(m);
      ++count;
      started = false;
      r = static_cast<uint16_t>(r - m);
      m = d;
    }
  }
  p.count = count;
}

// A pixel's three components, value << 6 each, as 16-bit lanes of one word
// (the fourth lane, the next pixel's red, cleared): the sums of products, at
// most max_sum, stay inside their lanes.
uint64_t component_lanes(const uint16_t* c) {
  uint64_t word;
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&word, c, sizeof word);  // one load
  else
    word = uint64_t{c[2]} << 32 | uint64_t{c[1]} << 16 | c[0];
  return word >> 6 & 0xFFFF'FFFF'FFFF;
}

template <int Taps>
void blend_along(const uint16_t* const fields[3]) {
  const AlongPlan& p = along;
  for (int k = 0; k < p.count; ++k) {
    const uint16_t* components = blend_line.components[p.first[k]];
    const uint8_t* weights = p.weights + k * p.stride;
    uint64_t sum = 0;
    for (int t = 0; t < Taps; ++t) sum += component_lanes(components + 3 * t) * weights[t];
    output_line.words[k] = static_cast<uint16_t>(
        fields[0][sum & 0xFFFF] | fields[1][sum >> 16 & 0xFFFF] | fields[2][sum >> 32]);
  }
}

using BlendAlong = void (*)(const uint16_t* const fields[3]);
constexpr BlendAlong blend_along_by_taps[max_taps] = {
    blend_along<1>, blend_along<2>, blend_along<3>, blend_along<4>,
    blend_along<5>, blend_along<6>, blend_along<7>, blend_along<8>};

int scale_blended_line() {
  const uint16_t n = static_cast<uint16_t>(x_scale.numerator);
  const uint16_t d = static_cast<uint16_t>(x_scale.denominator);
  const int width = picture_info.width, limit = shown_pixels();
  const AlongPlan& p = along;
  if (p.n != n || p.d != d || p.width != width || p.limit != limit) plan_along(n, d, width, limit);
  if (p.count > 0) {
    const FieldShifts at = field_shifts();
    const uint16_t* red = quotients(along_quotients, d, {at.red, at.green, at.blue});
    const uint16_t* const fields[3] = {red, red + 31 * d + 1, red + 2 * (31 * d + 1)};
    blend_along_by_taps[p.taps - 1](fields);
  }
  return line_end(p.count);
}

}  // namespace

void build_product_table() {
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 64; ++j) ProductTable[i * 64 + j] = static_cast<uint16_t>(i * j);
}

void start_picture_scaling(bool blending) {
  vertical_scaling.blending = blending;
  vertical_scaling.next_source_line = 0;
  vertical_scaling.a = blending ? y_scale.numerator : int16_t{0};
  vertical_scaling.b = blending ? y_scale.denominator : int16_t{0};
}

bool next_screen_line(int line) {
  if (line < vertical_scaling.next_source_line) return false;
  return vertical_scaling.blending ? next_blended_line(line) : next_stepped_line(line);
}

int scale_line() { return vertical_scaling.blending ? scale_blended_line() : scale_stepped_line(); }

}  // namespace tavlo
