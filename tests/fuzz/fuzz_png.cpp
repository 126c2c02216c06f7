// The PNG encoder on pictures of random sizes and pixels: the first bytes
// choose the size, the kind (RGB or palette), the settings and the chunks,
// the rest are the pixels (repeated to fill the picture). Every PNG must
// decode with libspng, CRCs checked, to exactly the pixels given, and be the
// same when the pixels are given in rows to filter in place.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "png/png_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const uint32_t width = 1 + (data[0] | (data[1] & 1) << 8);  // 1 to 512
  const uint32_t height = 1 + data[2] % 128;
  const bool indexed = data[3] & 1;
  png::Settings settings;
  settings.palette = data[3] & 2;
  settings.level = data[4] % 13;
  settings.indexed_level = data[4] / 13 % 13;
  settings.trial_level = data[4] / 3 % 13;
  settings.trial_share = data[5] % 17;  // 0: no measuring, the up filter
  settings.runs = data[1] & 2;
  const unsigned palette_size = 1 + data[5];
  const uint8_t* given = data + 6;
  const std::size_t given_size = size - 6;

  const std::size_t pixels = std::size_t(width) * height;
  std::vector<uint8_t> values(indexed ? pixels : pixels * 3);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = given_size ? given[i % given_size] : 0;
  std::vector<uint8_t> palette(palette_size * 3);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 37);
  if (indexed)
    for (uint8_t& index : values) index = uint8_t(index % palette_size);

  png::Image image;
  image.width = width;
  image.height = height;
  (indexed ? image.indices : image.rgb) = values.data();
  image.palette = palette.data();
  image.palette_size = palette_size;
  image.significant_bits = uint8_t(1 + data[3] / 4 % 8);
  image.pixels_per_unit_x = data[3] & 4 ? 3 : 0;
  image.pixels_per_unit_y = 4;
  if (data[3] & 8) image.texts = {{"Comment", std::string(given, given + given_size % 64)}};
  std::vector<uint8_t> out;
  std::string error;
  if (!png::encode(image, settings, out, error)) std::abort();
  // The same pixels in rows, filtered in place, give the same file.
  png::Rows rows;
  rows.bytes = indexed ? width : width * 3;
  rows.data.resize(height * (rows.bytes + 1));
  for (std::size_t y = 0; y < height; ++y)
    std::copy_n(values.data() + y * rows.bytes, rows.bytes, rows.row(y));
  png::Image shape = image;
  if (!indexed) shape.palette = nullptr;
  std::vector<uint8_t> from_rows;
  if (!png::encode(shape, rows, settings, from_rows, error) || from_rows != out) std::abort();

  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_png_buffer(ctx, out.data(), out.size());
  std::vector<uint8_t> rgb(pixels * 3);
  if (spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0) != 0) std::abort();
  spng_ctx_free(ctx);
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      const uint8_t expected = indexed ? palette[3 * values[i] + k] : values[3 * i + k];
      if (rgb[3 * i + k] != expected) std::abort();
    }
  return 0;
}
