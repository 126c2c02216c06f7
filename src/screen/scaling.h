// Scaling and anti-aliasing: picture lines to screen lines, by stepping or by
// area-weighted means.
#pragma once

// SSE2's lanes, by the same names on every CPU: native on x86-64, put
// together from what other CPUs have elsewhere.
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>

#include <bit>
#include <cstdint>

namespace tavlo {

// One entry per picture pixel: a PixelWord without blending; with blending,
// the pixel's 5-bit components blended down, a byte each. Blending along the
// line reads 16 bytes at a time from up to 70 bytes past the last pixel (with
// a weight of 0 or shuffled out): the bytes past 768 are there for those reads.
constexpr int blend_line_slack = 80;
struct BlendLine {
  uint16_t pixels[768];
  uint8_t red[768 + blend_line_slack];
  uint8_t green[768 + blend_line_slack];
  uint8_t blue[768 + blend_line_slack];
};
extern BlendLine blend_line;

// The per-picture state: the blending flag and the vertical stepping.
struct VerticalScaling {
  bool blending = false;
  uint16_t next_source_line = 0;
  int16_t a = 0;
  int16_t b = 0;
};
extern VerticalScaling vertical_scaling;
void start_picture_scaling(bool blending);  // from the Y ratio in use

// x / d in eight 16-bit lanes at once, for every x below 2^11 and 1 <= d <= 63
// (blending divides sums of at most 31 x 63 by a ratio term): with
// L = ceil(log2 d) and m = ceil(2^(11 + L) / d), m d - 2^(11 + L) < d <= 2^L,
// which makes x m div 2^(11 + L) = x div d for every 11-bit x. The high half of
// (x << 5) m is x m div 2^11, and m < 2^12 + 1 fits in 16 bits.
struct LaneDivisor {
  __m128i multiplier;
  __m128i shift;
  explicit LaneDivisor(unsigned d) {
    const int l = std::bit_width(d - 1);
    multiplier = _mm_set1_epi16(static_cast<short>(((1u << (11 + l)) + d - 1) / d));
    shift = _mm_cvtsi32_si128(l);
  }
  __m128i divide(__m128i x) const {
    return _mm_srl_epi16(_mm_mulhi_epu16(_mm_slli_epi16(x, 5), multiplier), shift);
  }
};

bool next_screen_line(int line);
int scale_line();

// How blending works its sums: sixteen lanes (AVX2), eight (SSE2 down, SSSE3
// along), or eight down and a pixel at a time along, for processors that
// cannot shuffle bytes. Each gives the same pixels.
enum class BlendLanes : uint8_t { one_by_one, eight, sixteen };
BlendLanes processor_blend_lanes();  // the widest this processor has
extern BlendLanes blend_lanes;       // the processor's, unless a test sets another

}  // namespace tavlo
