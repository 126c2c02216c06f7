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

// A 5-bit field of every lane widened to 8 bits by repeating its top bits.
[[gnu::target("arch=x86-64-v3")]] inline __m128i widen_field(__m128i colour, int shift) {
  const __m128i v = _mm_and_si128(_mm_srli_epi16(colour, shift), _mm_set1_epi16(31));
  return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2));
}

// Eight pixels: 24 bytes at out, and 4 bytes after them that the next
// pixels overwrite.
[[gnu::target("arch=x86-64-v3")]] inline void write_eight(const PixelWord* cells8,
                                                          unsigned char* out) {
  // Bytes 0-2, 4-6, 8-10 and 12-14 of four 32-bit pixels, packed.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m128i cells;
  std::memcpy(&cells, cells8, 16);
  const __m128i colour = _mm_srli_epi16(cells, 1);
  const __m128i red_green =
      _mm_or_si128(widen_field(colour, 5), _mm_slli_epi16(widen_field(colour, 10), 8));
  const __m128i blue = widen_field(colour, 0);
  const __m128i low = _mm_shuffle_epi8(_mm_unpacklo_epi16(red_green, blue), pack);
  const __m128i high = _mm_shuffle_epi8(_mm_unpackhi_epi16(red_green, blue), pack);
  std::memcpy(out, &low, 16);
  std::memcpy(out + 12, &high, 16);
}

// Computing the bytes beats a table load a pixel: the 128 KiB table does not
// stay in the first-level cache beside the decoder's own data, and is not
// made at all here.
[[gnu::target("arch=x86-64-v3")]] void write_rgb8_row_v3(const PixelWord* line, int width,
                                                         unsigned char* out) {
  int x = 0;
  for (; 3 * x + 28 <= 3 * width; x += 8) write_eight(line + x, out + 3 * x);
  // The last 1 to 9 pixels through a buffer, so that nothing past the row
  // is written or read.
  PixelWord cells[16] = {};
  unsigned char bytes[52];
  const int rest = width - x;
  std::memcpy(cells, line + x, sizeof(PixelWord) * static_cast<unsigned>(rest));
  write_eight(cells, bytes);
  write_eight(cells + 8, bytes + 24);
  std::memcpy(out + 3 * x, bytes, 3 * static_cast<unsigned>(rest));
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
