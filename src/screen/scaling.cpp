// Scaling and anti-aliasing. A ratio n : d measures one picture pixel (or
// line) as n units and one screen pixel (or line) as d units. Whole ratios step
// through the picture, showing, repeating or skipping items; other ratios
// blend each screen item as the area-weighted mean of the picture items it
// covers, first down the columns (into the BlendLine), then along the line.
// The sums are 16-bit arithmetic, worked on eight lanes at once: eight pixels
// of a column blending down, the three components of two screen pixels along.
#include "screen/scaling.h"

#include <algorithm>

#include "colour/convert.h"
#include "control/options.h"
#include "control/picture.h"

namespace tavlo {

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

__m128i load(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
__m128i load_low(const void* from) { return _mm_loadl_epi64(static_cast<const __m128i*>(from)); }
void store(void* to, __m128i words) { _mm_storeu_si128(static_cast<__m128i*>(to), words); }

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

  // Over the pixels the line shows, eight at a time within the ring width
  // (the components past the shown pixels are not used). The sums stay
  // 16-bit, at most 31 x d.
  const int width = blended_source_pixels(shown_pixels());
  const LaneDivisor divisor(d);
  const __m128i five_bits = _mm_set1_epi16(31), zero = _mm_setzero_si128();
  static_assert(max_picture_width % 8 == 0);
  const PixelWord* lines[max_blend_lines];
  __m128i line_weights[max_blend_lines];
  for (int j = 0; j <= k; ++j) {
    lines[j] = picture_line(v.next_source_line + j);
    line_weights[j] = _mm_set1_epi16(static_cast<short>(weights[j]));
  }
  for (int x = 0; x < width; x += 8) {
    __m128i red = zero, green = zero, blue = zero;
    for (int j = 0; j <= k; ++j) {
      // red_of, green_of and blue_of of eight pixels.
      const __m128i words = load(lines[j] + x);
      const __m128i weight = line_weights[j];
      auto blend_in = [&](__m128i& sum, __m128i component) {
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(component, weight));
      };
      blend_in(red, _mm_and_si128(_mm_srli_epi16(words, 6), five_bits));
      blend_in(green, _mm_srli_epi16(words, 11));
      blend_in(blue, _mm_and_si128(_mm_srli_epi16(words, 1), five_bits));
    }
    red = divisor.divide(red);
    green = divisor.divide(green);
    blue = divisor.divide(blue);
    // Each pixel's red, green, blue and 0, two pixels a store.
    const __m128i red_green[2] = {_mm_unpacklo_epi16(red, green), _mm_unpackhi_epi16(red, green)};
    const __m128i blue_zero[2] = {_mm_unpacklo_epi16(blue, zero), _mm_unpackhi_epi16(blue, zero)};
    for (int half = 0; half < 2; ++half) {
      store(blend_line.components[x + 4 * half],
            _mm_unpacklo_epi32(red_green[half], blue_zero[half]));
      store(blend_line.components[x + 4 * half + 2],
            _mm_unpackhi_epi32(red_green[half], blue_zero[half]));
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
// first[k] onwards, taps of them for every screen pixel (weights of 0 past the
// pixels it covers). Screen pixels are blended in pairs: tap t of pair q
// (pixels 2q and 2q + 1) has its weights at (q x stride + t) x 2, each in
// four lanes, as the two pixels' components lie in one 16-byte register. The
// pixels after the last one, up to a multiple of 8, read pixel 0 with weights
// of 0.
struct AlongPlan {
  uint16_t n = 0, d = 0;
  int width = -1, limit = -1;
  int count = 0;   // screen pixels made
  int taps = 0;    // the most picture pixels any screen pixel covers
  int stride = 0;  // at least taps: d div n + 2
  uint16_t first[max_line_pixels];
  uint16_t weights[max_line_pixels * max_taps][4];
};
AlongPlan along;

uint16_t* plan_weight(AlongPlan& p, int pixel, int tap) {
  return p.weights[((pixel / 2) * p.stride + tap) * 2 + pixel % 2];
}
void clear_plan_weights(AlongPlan& p, int pixel) {
  for (int tap = 0; tap < p.stride; ++tap) std::fill_n(plan_weight(p, pixel, tap), 4, uint16_t{0});
}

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
      clear_plan_weights(p, count);
      started = true;
    }
    const int tap = x - p.first[count];
    std::fill_n(plan_weight(p, count, tap), 4, weight);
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
  for (; count % 8 != 0; ++count) {
    p.first[count] = 0;
    clear_plan_weights(p, count);
  }
}

// Multipliers of 2^shift for each field: 2^16 is 0 in 16 bits, as bits moved
// past bit 15 are lost in pack_direct_pixel.
struct FieldMultipliers {
  __m128i red, green, blue;
};

// Eight screen pixels a round, blended in pairs, each pair's sums (red, green,
// blue, unused, for each pixel) then turned into a register for each
// component; the last round's extra pixels are not stored.
template <int Taps>
void blend_along(const LaneDivisor& divisor, const FieldMultipliers& fields) {
  const AlongPlan& p = along;
  const uint16_t(*weights)[4] = p.weights;
  for (int k = 0; k < p.count; k += 8) {
    auto pair = [&](int pixel) {
      const uint16_t(*left)[4] = blend_line.components + p.first[pixel];
      const uint16_t(*right)[4] = blend_line.components + p.first[pixel + 1];
      __m128i sum = _mm_setzero_si128();
      for (int t = 0; t < Taps; ++t) {
        const __m128i components = _mm_unpacklo_epi64(load_low(left + t), load_low(right + t));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(components, load(weights + 2 * t)));
      }
      weights += 2 * p.stride;
      return sum;
    };
    const __m128i a = pair(k), b = pair(k + 2), c = pair(k + 4), d = pair(k + 6);
    const __m128i ab_low = _mm_unpacklo_epi16(a, b), ab_high = _mm_unpackhi_epi16(a, b);
    const __m128i cd_low = _mm_unpacklo_epi16(c, d), cd_high = _mm_unpackhi_epi16(c, d);
    const __m128i red_green_0 = _mm_unpacklo_epi16(ab_low, ab_high);  // pixels 0-3
    const __m128i blue_0 = _mm_unpackhi_epi16(ab_low, ab_high);
    const __m128i red_green_4 = _mm_unpacklo_epi16(cd_low, cd_high);  // pixels 4-7
    const __m128i blue_4 = _mm_unpackhi_epi16(cd_low, cd_high);
    auto field = [&](__m128i sums, __m128i multiplier) {
      return _mm_mullo_epi16(divisor.divide(sums), multiplier);
    };
    const __m128i words = _mm_or_si128(
        _mm_or_si128(field(_mm_unpacklo_epi64(red_green_0, red_green_4), fields.red),
                     field(_mm_unpackhi_epi64(red_green_0, red_green_4), fields.green)),
        field(_mm_unpacklo_epi64(blue_0, blue_4), fields.blue));
    if (k + 8 <= p.count) {
      store(output_line.words + k, words);
    } else {
      uint16_t last[8];
      store(last, words);
      std::copy_n(last, p.count - k, output_line.words + k);
    }
  }
}

using BlendAlong = void (*)(const LaneDivisor& divisor, const FieldMultipliers& fields);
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
    auto power = [](unsigned shift) { return _mm_set1_epi16(static_cast<short>(1u << shift)); };
    blend_along_by_taps[p.taps - 1](LaneDivisor(d),
                                    {power(at.red), power(at.green), power(at.blue)});
  }
  return line_end(p.count);
}

}  // namespace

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
