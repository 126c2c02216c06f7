// The anchors of the PNG benchmarks: PNGs written as they were before the
// encoder of our own, with libspng and zlib into memory.
#pragma once

#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "png/png_encoder.h"

namespace bench {

struct SpngCompression {
  int level = 6;                         // zlib's
  int strategy = Z_FILTERED;             // zlib's
  int filters = SPNG_FILTER_CHOICE_ALL;  // the rows' filters libspng chooses from
  bool palette = false;                  // at most 256 colours: a palette
};

// tavlo-convert's (libspng's defaults) and the snapshots' compression.
constexpr SpngCompression spng_convert = {};
constexpr SpngCompression spng_snapshot = {1, Z_RLE, SPNG_FILTER_CHOICE_UP, true};

// The size of the PNG of packed RGB rows; 0 when libspng fails.
inline std::size_t spng_encode(const uint8_t* rgb, uint32_t width, uint32_t height,
                               const SpngCompression& compression) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, compression.level);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, compression.strategy);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, compression.filters);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  std::vector<uint8_t> indices, colours;
  const std::size_t pixels = std::size_t(width) * height;
  const bool indexed = compression.palette && png::index_colours(rgb, pixels, indices, colours);
  int e = 0;
  if (indexed) {
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    plte.n_entries = uint32_t(colours.size() / 3);
    for (uint32_t i = 0; i < plte.n_entries; ++i)
      plte.entries[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 255};
    spng_set_ihdr(ctx, &ihdr);
    spng_set_plte(ctx, &plte);
    e = spng_encode_image(ctx, indices.data(), indices.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  } else {
    spng_set_ihdr(ctx, &ihdr);
    e = spng_encode_image(ctx, rgb, pixels * 3, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::size_t size = 0;
  if (e == 0) std::free(spng_get_png_buffer(ctx, &size, &e));
  spng_ctx_free(ctx);
  return e == 0 ? size : 0;
}

}  // namespace bench
