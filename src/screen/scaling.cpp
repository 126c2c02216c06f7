// Scaling and anti-aliasing. A ratio n : d measures one picture pixel (or
// line) as n units and one screen pixel (or line) as d units. Whole ratios step
// through the picture, showing, repeating or skipping items; other ratios
// blend each screen item as the area-weighted mean of the picture items it
// covers, first down the columns (into the BlendLine), then along the line.
// Everything is 16-bit arithmetic, each product the ProductTable's entry.
#include "screen/scaling.h"

#include <algorithm>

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

  // Line by line over the whole ring width (a fixed count, so that the
  // compiler works on many pixels at once; sums past the picture's width are
  // not used). A product of a 5-bit component and a weight of at most 63 is
  // the ProductTable's entry; the sums stay 16-bit, at most 31 x d.
  uint16_t sums[3][max_picture_width];
  auto blend_in = [&](int j, bool first) {
    const PixelWord* words = picture_line(v.next_source_line + j);
    const uint16_t weight = weights[j];
    for (int x = 0; x < max_picture_width; ++x) {
      const PixelWord w = words[x];
      sums[0][x] = static_cast<uint16_t>((first ? 0 : sums[0][x]) + red_of(w) * weight);
      sums[1][x] = static_cast<uint16_t>((first ? 0 : sums[1][x]) + green_of(w) * weight);
      sums[2][x] = static_cast<uint16_t>((first ? 0 : sums[2][x]) + blue_of(w) * weight);
    }
  };
  blend_in(0, true);
  for (int j = 1; j <= k; ++j) blend_in(j, false);
  const int width = blended_source_pixels(shown_pixels());
  const TermDivisor divisor(d);
  for (int x = 0; x < width; ++x) {
    uint16_t* components = blend_line.components[x];
    components[0] = static_cast<uint16_t>(divisor.divide(sums[0][x]) << 6);
    components[1] = static_cast<uint16_t>(divisor.divide(sums[1][x]) << 6);
    components[2] = static_cast<uint16_t>(divisor.divide(sums[2][x]) << 6);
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

int scale_blended_line() {
  const uint16_t n = static_cast<uint16_t>(x_scale.numerator);
  const uint16_t d = static_cast<uint16_t>(x_scale.denominator);
  const TermDivisor divisor(d);
  const FieldShifts at = field_shifts();
  uint16_t r = n;  // units of pixel x not yet used
  uint16_t m = d;  // units the screen pixel still needs
  uint16_t sums[3] = {0, 0, 0};
  const int width = picture_info.width, limit = shown_pixels();
  int x = 0, count = 0;
  auto add = [&](uint16_t weight) {
    const uint16_t* components = blend_line.components[x];
    sums[0] = static_cast<uint16_t>(sums[0] + ProductTable[components[0] | weight]);
    sums[1] = static_cast<uint16_t>(sums[1] + ProductTable[components[1] | weight]);
    sums[2] = static_cast<uint16_t>(sums[2] + ProductTable[components[2] | weight]);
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
      output_line.words[count++] = pack_direct_pixel(
          at, divisor.divide(sums[0]), divisor.divide(sums[1]), divisor.divide(sums[2]));
      r = static_cast<uint16_t>(r - m);
      m = d;
      sums[0] = sums[1] = sums[2] = 0;
    }
  }
  return line_end(count);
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
