// Scaling and anti-aliasing. A ratio n : d measures one picture pixel (or
// line) as n units and one screen pixel (or line) as d units. Whole ratios step
// through the picture, showing, repeating or skipping items; other ratios
// blend each screen item as the area-weighted mean of the picture items it
// covers, first down the columns (into the BlendLine), then along the line.
// The sums are 16-bit arithmetic, worked on eight lanes at once (sixteen
// where the processor has AVX2): pixels of a column blending down, screen
// pixels along, a component at a time.

// SSSE3 and AVX2 are not in the x86-64 baseline: their intrinsics are used in
// functions built for them, where the processor has them. Elsewhere SIMDe puts
// SSSE3's together. AVX2's are built by GCC alone (Clang takes no target for
// a part of a file), and their header comes before SIMDe's names for SSE's
// functions (in scaling.h), which it would take for its own.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(SIMDE_NO_NATIVE)
#define TAVLO_NATIVE_SSSE3 1
#if defined(__x86_64__) && !defined(__clang__)
#define TAVLO_SIXTEEN_LANES 1
#include <immintrin.h>
#endif
#endif

#include "screen/scaling.h"

#if TAVLO_NATIVE_SSSE3
#include <tmmintrin.h>
#else
#include <simde/x86/ssse3.h>
#endif

#include <algorithm>
#include <array>
#include <utility>

#include "colour/convert.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/cpu.h"

namespace tavlo {

BlendLine blend_line;
VerticalScaling vertical_scaling;
BlendLanes blend_lanes = processor_blend_lanes();

namespace {

constexpr int max_line_pixels = 1024;
// The ratio limits (n div d and d div n at most 6) keep a blended screen line
// within eight picture lines, which is all the ring holds.
constexpr int max_blend_lines = 8;

// A screen pixel of d units covers its first picture pixel and at most
// ceil((d - 1) / n) more, so at most d div n + 2, and the ratio limits keep
// d div n at most 6.
constexpr int max_taps = 8;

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

// The plan of a blended line along the line, made once for each ratio, width
// and shown length: screen pixel k is the weighted sum of picture pixels
// first[k] onwards, taps of them for every screen pixel (weights of 0 past the
// pixels it covers). Screen pixels go in groups of eight, one 16-bit lane
// each, and taps in pairs, a byte each in the lane: pair q of group g has its
// weights at weights[q][g], and its picture pixels come from the 16 bytes at
// base[g] + 2q + 16w of each component, shuffled into the lanes by
// masks[w][g] for each of the windows w. Weights of 0 fill the pixels after
// the last one, up to a multiple of 8, and the taps past a pixel's own. The
// groups of each pair and window lie side by side, so that wider lanes take
// two groups at once: a last group on its own has a neighbour of weights 0.
constexpr int max_groups = max_line_pixels / 8;
constexpr int max_pairs = max_taps / 2;
// Eight screen pixels cover less than 7 x 7 picture pixels (d div n <= 6).
constexpr int max_windows = 4;
struct AlongPlan {
  uint16_t n = 0, d = 0;
  int width = -1, limit = -1;
  int count = 0;    // screen pixels made
  int taps = 0;     // the most picture pixels any screen pixel covers
  int windows = 0;  // 16-byte windows the widest group reads, for each pair of taps
  uint16_t first[max_line_pixels];
  uint16_t base[max_groups];
  alignas(32) uint8_t weights[max_pairs][max_groups][16];  // at most 63, as d is
  alignas(32) uint8_t masks[max_windows][max_groups][16];
};
AlongPlan along;

uint8_t& plan_weight(AlongPlan& p, int pixel, int tap) {
  return p.weights[tap / 2][pixel / 8][pixel % 8 * 2 + tap % 2];
}

// Multipliers of 2^shift for each field: 2^16 is 0 in 16 bits, as bits moved
// past bit 15 are lost in pack_direct_pixel.
struct FieldMultipliers {
  __m128i red, green, blue;
};

using BlendDown = void (*)(const PixelWord* const* lines, const uint16_t* weights, int width,
                           LaneDivisor divisor);
using BlendAlong = void (*)(LaneDivisor divisor, FieldMultipliers fields);

#if TAVLO_NATIVE_SSSE3
#define TAVLO_SHUFFLES [[gnu::target("ssse3")]]
#else
#define TAVLO_SHUFFLES
#endif

// Eight 16-bit lanes: SSE2, and SSSE3's shuffles for blending along.
struct EightLanes {
  using V = __m128i;
  static constexpr int lanes = 8;
  static V load(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
  static V zero() { return _mm_setzero_si128(); }
  static V splat(short value) { return _mm_set1_epi16(value); }
  static V widen(__m128i eight) { return eight; }
  static V add(V a, V b) { return _mm_add_epi16(a, b); }
  static V multiply(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V either(V a, V b) { return _mm_or_si128(a, b); }
  static V both(V a, V b) { return _mm_and_si128(a, b); }
  template <int bits>
  static V shift_down(V a) {
    return _mm_srli_epi16(a, bits);
  }
  static LaneDivisor divisor(LaneDivisor divisor) { return divisor; }
  static void put_bytes(uint8_t* to, V words) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(words, words));
  }
  static void put_words(uint16_t* to, V words) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), words);
  }
  // The 16 bytes of a component for group base[0].
  static V windows(const uint8_t* component, const uint16_t* base) {
    return load(component + base[0]);
  }
#if TAVLO_NATIVE_SSSE3
  TAVLO_SHUFFLES static V shuffle(V bytes, V mask) { return _mm_shuffle_epi8(bytes, mask); }
  TAVLO_SHUFFLES static V multiply_pairs(V bytes, V weights) {
    return _mm_maddubs_epi16(bytes, weights);
  }
#else
  static V shuffle(V bytes, V mask) { return simde_mm_shuffle_epi8(bytes, mask); }
  static V multiply_pairs(V bytes, V weights) { return simde_mm_maddubs_epi16(bytes, weights); }
#endif
};

namespace eight {
using L = EightLanes;
#define TAVLO_ALONG_TARGET TAVLO_SHUFFLES
#include "screen/blend_lanes.inc"
#undef TAVLO_ALONG_TARGET
}  // namespace eight

#if TAVLO_SIXTEEN_LANES
#pragma GCC push_options
#pragma GCC target("avx2")

// Sixteen 16-bit lanes (AVX2): each half of a vector works as eight lanes do,
// blending along two groups at once.
struct SixteenLanes {
  using V = __m256i;
  static constexpr int lanes = 16;
  static V load(const void* from) { return _mm256_loadu_si256(static_cast<const __m256i*>(from)); }
  static V zero() { return _mm256_setzero_si256(); }
  static V splat(short value) { return _mm256_set1_epi16(value); }
  static V widen(__m128i eight) { return _mm256_broadcastsi128_si256(eight); }
  static V add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V multiply(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V either(V a, V b) { return _mm256_or_si256(a, b); }
  static V both(V a, V b) { return _mm256_and_si256(a, b); }
  template <int bits>
  static V shift_down(V a) {
    return _mm256_srli_epi16(a, bits);
  }
  struct Divisor {
    V multiplier;
    __m128i shift;
    V divide(V x) const {
      return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(x, 5), multiplier), shift);
    }
  };
  static Divisor divisor(LaneDivisor divisor) { return {widen(divisor.multiplier), divisor.shift}; }
  static void put_bytes(uint8_t* to, V words) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to),
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  static void put_words(uint16_t* to, V words) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), words);
  }
  // The 16 bytes of a component for group base[0] in the low half, and for
  // group base[1] in the high half.
  static V windows(const uint8_t* component, const uint16_t* base) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(component + base[1]),
                               reinterpret_cast<const __m128i*>(component + base[0]));
  }
  static V shuffle(V bytes, V mask) { return _mm256_shuffle_epi8(bytes, mask); }
  static V multiply_pairs(V bytes, V weights) { return _mm256_maddubs_epi16(bytes, weights); }
};

namespace sixteen {
using L = SixteenLanes;
#define TAVLO_ALONG_TARGET
#include "screen/blend_lanes.inc"
#undef TAVLO_ALONG_TARGET
}  // namespace sixteen

#pragma GCC pop_options
#endif

BlendDown blend_down(int lines) {
#if TAVLO_SIXTEEN_LANES
  if (blend_lanes == BlendLanes::sixteen) return sixteen::blend_down_by_lines[lines - 1];
#endif
  return eight::blend_down_by_lines[lines - 1];
}

BlendAlong blend_along(int taps, int windows) {
#if TAVLO_SIXTEEN_LANES
  if (blend_lanes == BlendLanes::sixteen)
    return sixteen::blend_along_by_shape[(taps - 1) / 2][windows - 1];
#endif
  return eight::blend_along_by_shape[(taps - 1) / 2][windows - 1];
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

  const PixelWord* lines[max_blend_lines];
  for (int j = 0; j <= k; ++j) lines[j] = picture_line(v.next_source_line + j);
  blend_down(k + 1)(lines, weights, blended_source_pixels(shown_pixels()), LaneDivisor(d));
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

// The stepping of units along the line, as it was worked pixel by pixel: each
// weight is what picture pixel x gives to screen pixel count.
void plan_along(uint16_t n, uint16_t d, int width, int limit) {
  AlongPlan& p = along;
  p.n = n;
  p.d = d;
  p.width = width;
  p.limit = limit;
  p.taps = 0;
  std::fill_n(&p.weights[0][0][0], sizeof p.weights, uint8_t{0});
  uint16_t r = n;  // units of pixel x not yet used
  uint16_t m = d;  // units the screen pixel still needs
  int x = 0, count = 0;
  bool started = false;  // screen pixel count has a picture pixel already
  auto add = [&](uint16_t weight) {
    if (weight == 0) return;  // a pixel used up exactly by the screen pixel before
    if (!started) {
      p.first[count] = static_cast<uint16_t>(x);
      started = true;
    }
    const int tap = x - p.first[count];
    plan_weight(p, count, tap) = static_cast<uint8_t>(weight);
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
  p.windows = 1;
  std::fill_n(&p.masks[0][0][0], sizeof p.masks, uint8_t{0x80});  // a byte of 0
  const int groups = (count + 7) / 8;
  for (int g = 0; g < groups; ++g) {
    p.base[g] = p.first[g * 8];
    for (int k = g * 8; k < std::min(count, g * 8 + 8); ++k)
      for (int byte = 0; byte < 2; ++byte) {
        const int offset = p.first[k] - p.base[g] + byte;
        p.masks[offset / 16][g][k % 8 * 2 + byte] = static_cast<uint8_t>(offset % 16);
        p.windows = std::max(p.windows, offset / 16 + 1);
      }
  }
  // The neighbour of a last group on its own reads where that group does.
  if (groups % 2 != 0 && groups < max_groups) p.base[groups] = p.base[groups - 1];
}

// The same sums a pixel at a time, for processors that cannot shuffle bytes.
void blend_along_one_by_one(uint16_t d) {
  AlongPlan& p = along;
  const FieldShifts at = field_shifts();
  for (int k = 0; k < p.count; ++k) {
    uint16_t red = 0, green = 0, blue = 0;
    for (int t = 0; t < p.taps; ++t) {
      const uint16_t weight = plan_weight(p, k, t);
      const int x = p.first[k] + t;
      red = static_cast<uint16_t>(red + weight * blend_line.red[x]);
      green = static_cast<uint16_t>(green + weight * blend_line.green[x]);
      blue = static_cast<uint16_t>(blue + weight * blend_line.blue[x]);
    }
    output_line.words[k] = pack_direct_pixel(at, red / d, green / d, blue / d);
  }
}

int scale_blended_line() {
  const uint16_t n = static_cast<uint16_t>(x_scale.numerator);
  const uint16_t d = static_cast<uint16_t>(x_scale.denominator);
  const int width = picture_info.width, limit = shown_pixels();
  const AlongPlan& p = along;
  if (p.n != n || p.d != d || p.width != width || p.limit != limit) plan_along(n, d, width, limit);
  if (p.count == 0) return line_end(0);
  if (blend_lanes != BlendLanes::one_by_one) {
    const FieldShifts at = field_shifts();
    auto power = [](unsigned shift) { return _mm_set1_epi16(static_cast<short>(1u << shift)); };
    blend_along(p.taps, p.windows)(LaneDivisor(d),
                                   {power(at.red), power(at.green), power(at.blue)});
  } else {
    blend_along_one_by_one(d);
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

BlendLanes processor_blend_lanes() {
#if TAVLO_SIXTEEN_LANES
  if (platform::cpu_has_avx2()) return BlendLanes::sixteen;
#endif
  return platform::cpu_shuffles_bytes() ? BlendLanes::eight : BlendLanes::one_by_one;
}

}  // namespace tavlo
