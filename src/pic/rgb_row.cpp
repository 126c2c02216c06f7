#include "pic/rgb_row.h"

#include <cstring>

#include "pic/decoder.h"

#if TAVLO_PIC_V3_LOOP
#include <immintrin.h>
#endif

namespace tavlo::pic {

ColourTable::ColourTable(int red, int green, int blue, uint8_t fourth) {
  const auto widen = [](unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  for (unsigned c = 0; c < 32768; ++c) {
    uint8_t bytes[4] = {0, 0, 0, fourth};
    bytes[red] = widen((c >> 5) & 31);
    bytes[green] = widen((c >> 10) & 31);
    bytes[blue] = widen(c & 31);
    std::memcpy(&word[c], bytes, 4);
  }
}

void write_rgb8_row_plain(const PixelWord* line, int width, unsigned char* out) {
  // Four bytes stored a pixel, the fourth overwritten by the next pixel.
  static const ColourTable table(0, 1, 2, 0);
  const uint32_t* rgb = table.word;
  unsigned char* p = out;
  for (int x = 0; x + 1 < width; ++x, p += 3) std::memcpy(p, &rgb[cell_colour(line[x])], 4);
  std::memcpy(p, &rgb[cell_colour(line[width - 1])], 3);  // the row's end: no byte beyond
}

#if TAVLO_PIC_V3_LOOP
namespace {

// Sixteen pixels: 48 bytes at out. A 5-bit field v widens to v << 3 | v >> 2,
// which is v * 33 >> 2: each field, masked where it lies, is multiplied by a
// constant that also moves it into place, and the high half of the product
// kept.
[[gnu::target("arch=x86-64-v3")]] inline void write_sixteen(const PixelWord* cells16,
                                                            unsigned char* out) {
  __m256i cells;
  std::memcpy(&cells, cells16, 32);
  // Red in bits 10-6 of a cell, green in 15-11, blue in 5-1 (moved up to
  // 15-11 first, which also drops the chain mark).
  const __m256i red = _mm256_mulhi_epu16(_mm256_and_si256(cells, _mm256_set1_epi16(0x7C0)),
                                         _mm256_set1_epi16(33 << 8));
  const __m256i green = _mm256_mulhi_epu16(_mm256_and_si256(cells, _mm256_set1_epi16(-0x800)),
                                           _mm256_set1_epi16(33 << 3));
  const __m256i blue =
      _mm256_mulhi_epu16(_mm256_and_si256(_mm256_slli_epi16(cells, 10), _mm256_set1_epi16(-0x800)),
                         _mm256_set1_epi16(33 << 3));
  const __m256i red_green = _mm256_or_si256(red, _mm256_slli_epi16(green, 8));
  // Each 128-bit half: bytes 0-2, 4-6, 8-10 and 12-14 of four 32-bit pixels.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Pixels 0-3 and 8-11, then 4-7 and 12-15.
  const __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(red_green, blue), pack);
  const __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(red_green, blue), pack);
  const __m128i parts[4] = {_mm256_castsi256_si128(low), _mm256_castsi256_si128(high),
                            _mm256_extracti128_si256(low, 1), _mm256_extracti128_si256(high, 1)};
  // Each part's last 4 bytes are overwritten by the next; the last part's
  // are not written.
  for (int i = 0; i < 3; ++i) std::memcpy(out + 12 * i, &parts[i], 16);
  std::memcpy(out + 36, &parts[3], 12);
}

// Computing the bytes beats a table load a pixel: the 128 KiB table does not
// stay in the first-level cache beside the decoder's own data, and is not
// made at all here.
[[gnu::target("arch=x86-64-v3")]] void write_rgb8_row_v3(const PixelWord* line, int width,
                                                         unsigned char* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) write_sixteen(line + x, out + 3 * x);
  if (x == width) return;
  // The last 1 to 15 pixels: the row's last sixteen again, or through a
  // buffer when the row is shorter, so that nothing past it is read.
  if (width >= 16) {
    write_sixteen(line + width - 16, out + 3 * (width - 16));
    return;
  }
  PixelWord cells[16] = {};
  unsigned char bytes[48];
  std::memcpy(cells, line, sizeof(PixelWord) * static_cast<unsigned>(width));
  write_sixteen(cells, bytes);
  std::memcpy(out, bytes, 3 * static_cast<unsigned>(width));
}

}  // namespace
#endif

void write_rgb8_row(const PixelWord* line, int width, unsigned char* out) {
#if TAVLO_PIC_V3_LOOP
  if (has_x86_64_v3()) return write_rgb8_row_v3(line, width, out);
#endif
  write_rgb8_row_plain(line, width, out);
}

}  // namespace tavlo::pic
