// Scan-out: what the card's RAMDAC sends to the monitor. 8-bit modes go
// through the DAC; direct-colour modes are split by the card's own field
// layout, whatever the viewer believed it to be.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/video.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVLO_SCAN_OUT_LANES 1
#endif

namespace platform {

namespace {

int scans = 0;

// Widens a field of `bits` bits to 8 by repeating its top bits below it, so
// that 0 stays 0 and the field's maximum becomes 255.
uint8_t widen(unsigned value, unsigned bits) {
  if (bits == 0) return 0;
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  unsigned wide = value << (8 - bits);
  for (unsigned filled = bits; filled < 8; filled += bits) wide |= wide >> bits;
  return static_cast<uint8_t>(wide & 0xFF);
}

// A colour as the bytes red, green, blue of a little-endian word (the fourth 0).
uint32_t packed(unsigned red, unsigned green, unsigned blue) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

// A direct-colour word split by the card's field layout and widened.
uint32_t direct_colour(const CardMode& mode, unsigned word) {
  unsigned widened[3];
  for (int k = 0; k < 3; ++k) {
    const unsigned size = mode.layout_size[k];
    const unsigned mask = size >= 16 ? 0xFFFFu : (1u << size) - 1;
    widened[k] = widen((word >> mode.layout_position[k]) & mask, size);
  }
  return packed(widened[0], widened[1], widened[2]);
}

// A row's pixels from their colours: four bytes stored a pixel, the fourth
// overwritten by the next one; the last pixel takes three, so nothing is
// written past the row.
template <typename Colour>
uint8_t* put_row(uint8_t* out, std::size_t width, Colour colour) {
  static_assert(std::endian::native == std::endian::little, "the stores take the bytes in order");
  if (width == 0) return out;
  for (std::size_t x = 0; x + 1 < width; ++x, out += 3) {
    const uint32_t rgb = colour(x);
    std::memcpy(out, &rgb, 4);
  }
  const uint32_t rgb = colour(width - 1);
  out[0] = static_cast<uint8_t>(rgb);
  out[1] = static_cast<uint8_t>(rgb >> 8);
  out[2] = static_cast<uint8_t>(rgb >> 16);
  return out + 3;
}

#if TAVLO_SCAN_OUT_LANES
// Direct-colour words eight at a time, where each field has 4 to 8 bits
// (widening repeats the top bits once then) and the CPU shuffles bytes:
// about a third of the table's time a pixel.
struct Lanes {
  __m128i mask[3], right[3], left[3], wide_right[3];
};

bool lanes_fit(const CardMode& mode, Lanes& lanes) {
  if (!cpu_shuffles_bytes() || mode.bits_per_pixel <= 8) return false;
  for (int k = 0; k < 3; ++k) {
    const int size = mode.layout_size[k], position = mode.layout_position[k];
    if (size < 4 || size > 8 || position + size > 16) return false;
    lanes.mask[k] = _mm_set1_epi16(static_cast<short>((1 << size) - 1));
    lanes.right[k] = _mm_cvtsi32_si128(position);
    lanes.left[k] = _mm_cvtsi32_si128(8 - size);
    lanes.wide_right[k] = _mm_cvtsi32_si128(2 * size - 8);
  }
  return true;
}

// Eight words at in: 24 bytes at out, and 4 bytes after them that the next
// pixels overwrite.
[[gnu::target("ssse3")]] inline void put_eight(const Lanes& lanes, const uint8_t* in,
                                               uint8_t* out) {
  // Bytes 0-2, 4-6, 8-10 and 12-14 of four 32-bit pixels, packed.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m128i words;
  std::memcpy(&words, in, 16);
  __m128i field[3];
  for (int k = 0; k < 3; ++k) {
    const __m128i f = _mm_and_si128(_mm_srl_epi16(words, lanes.right[k]), lanes.mask[k]);
    field[k] = _mm_or_si128(_mm_sll_epi16(f, lanes.left[k]), _mm_srl_epi16(f, lanes.wide_right[k]));
  }
  const __m128i red_green = _mm_or_si128(field[0], _mm_slli_epi16(field[1], 8));
  const __m128i low = _mm_shuffle_epi8(_mm_unpacklo_epi16(red_green, field[2]), pack);
  const __m128i high = _mm_shuffle_epi8(_mm_unpackhi_epi16(red_green, field[2]), pack);
  std::memcpy(out, &low, 16);
  std::memcpy(out + 12, &high, 16);
}

[[gnu::target("ssse3")]] uint8_t* put_row_in_lanes(const Lanes& lanes, const uint8_t* in,
                                                   std::size_t width, uint8_t* out) {
  std::size_t x = 0;
  for (; 3 * x + 28 <= 3 * width; x += 8) put_eight(lanes, in + 2 * x, out + 3 * x);
  // The last 1 to 9 pixels through a buffer, so that nothing past the row
  // is written or read.
  uint8_t words[32] = {}, bytes[52];
  const std::size_t rest = width - x;
  std::memcpy(words, in + 2 * x, 2 * rest);
  put_eight(lanes, words, bytes);
  put_eight(lanes, words + 16, bytes + 24);
  std::memcpy(out + 3 * x, bytes, 3 * rest);
  return out + 3 * width;
}
#endif

// The mode's lines [first, last) in memory[0, size) as RGB888 rows, row y at
// rgb + (y - first) * stride; pixels beyond the memory are black.
void scan(const CardMode& mode, const uint8_t* memory, std::size_t size, const uint8_t* dac,
          std::size_t first, std::size_t last, uint8_t* rgb, std::size_t stride) {
  const std::size_t pixel_bytes = mode.bits_per_pixel > 8 ? 2 : 1;
#if TAVLO_SCAN_OUT_LANES
  Lanes lanes;
  const bool in_lanes = lanes_fit(mode, lanes);
#else
  const bool in_lanes = false;
#endif
  // Otherwise the colour of every value a pixel's byte can take, widened
  // once per scan rather than once per pixel: the DAC's 256 colours, or what
  // a direct-colour word's low and high bytes give. Widening copies each bit
  // of a field to places of its own, so a word's colour is its two bytes'
  // ORed. Lanes take none, and snapshots scan a few rows at a time.
  uint32_t low[256], high[256];
  for (unsigned byte = 0; byte < 256 && !in_lanes; ++byte) {
    if (pixel_bytes == 1) {
      low[byte] = packed(dac_widen(dac[3 * byte]), dac_widen(dac[3 * byte + 1]),
                         dac_widen(dac[3 * byte + 2]));
    } else {
      low[byte] = direct_colour(mode, byte);
      high[byte] = direct_colour(mode, byte << 8);
    }
  }
  for (std::size_t y = first; y < last; ++y) {
    uint8_t* out = rgb + (y - first) * stride;
    const std::size_t width = line_pixels_in(mode, size, y);
    const uint8_t* in = memory + y * mode.bytes_per_line;
    if (pixel_bytes == 1) out = put_row(out, width, [&](std::size_t x) { return low[in[x]]; });
#if TAVLO_SCAN_OUT_LANES
    else if (in_lanes && width > 0)
      out = put_row_in_lanes(lanes, in, width, out);
#endif
    else
      out =
          put_row(out, width, [&](std::size_t x) { return low[in[2 * x]] | high[in[2 * x + 1]]; });
    std::fill(out, out + (mode.width - width) * 3, uint8_t{0});
  }
}

// The copy of a screen is read next by another thread: stores that go
// around the cache leave this core's cached data in place (a screen's
// memory is most of it) and keep the copy from being fetched back from
// this core by the other.
void copy_around_cache(uint8_t* to, const uint8_t* from, std::size_t size) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0) {
    for (; done + 64 <= size; done += 64) {
      __m128i bytes[4];
      std::memcpy(bytes, from + done, 64);
      for (int k = 0; k < 4; ++k)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + done) + k, bytes[k]);
    }
    _mm_sfence();
  }
#endif
  std::memcpy(to + done, from + done, size - done);
}

}  // namespace

uint8_t dac_widen(uint8_t six_bit) { return widen(six_bit & 0x3F, 6); }

int scan_out_count() { return scans; }

void scan_out(Frame& frame) {
  ++scans;
  const CardMode* mode = graphics_mode();
  if (!mode) {
    frame.width = frame.height = frame.pitch = 0;
    frame.rgb.clear();
    return;
  }
  frame.width = mode->width;
  frame.height = mode->height;
  frame.pitch = mode->width * 3;
  // Every pixel is written, so a frame used before is not cleared.
  frame.rgb.resize(static_cast<std::size_t>(frame.pitch) * frame.height);
  scan(*mode, video_memory(), video_memory_size, dac_registers(), 0, mode->height, frame.rgb.data(),
       static_cast<std::size_t>(frame.pitch));
}

bool copy_screen(Screen& screen) {
  const CardMode* mode = graphics_mode();
  if (!mode) return false;
  screen.mode = *mode;
  std::memcpy(screen.dac, dac_registers(), sizeof screen.dac);
  screen.memory.resize(screen_bytes(*mode));
  copy_around_cache(screen.memory.data(), video_memory(), screen.memory.size());
  return true;
}

void scan_out(const Screen& screen, uint8_t* rgb, std::size_t stride) {
  scan_out_rows(screen, 0, screen.mode.height, rgb, stride);
}

void scan_out_rows(const Screen& screen, std::size_t first, std::size_t last, uint8_t* rgb,
                   std::size_t stride) {
  scan(screen.mode, screen.memory.data(), screen.memory.size(), screen.dac, first, last, rgb,
       stride);
}

}  // namespace platform
