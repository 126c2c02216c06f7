// Snapshot frames as PNG files, encoded by libspng into memory.
#include "host/snapshot_png.h"

#include <spng.h>
#include <zlib.h>

#include <array>

namespace host {

namespace {

int zlib_strategy(PngCompression::Strategy strategy) {
  switch (strategy) {
    case PngCompression::Strategy::standard:
      return Z_DEFAULT_STRATEGY;
    case PngCompression::Strategy::filtered:
      return Z_FILTERED;
    case PngCompression::Strategy::huffman_only:
      return Z_HUFFMAN_ONLY;
    case PngCompression::Strategy::rle:
      return Z_RLE;
  }
  return Z_DEFAULT_STRATEGY;
}

int spng_filters(int filters) {
  int choice = 0;
  if (filters & PngCompression::none) choice |= SPNG_FILTER_CHOICE_NONE;
  if (filters & PngCompression::sub) choice |= SPNG_FILTER_CHOICE_SUB;
  if (filters & PngCompression::up) choice |= SPNG_FILTER_CHOICE_UP;
  if (filters & PngCompression::average) choice |= SPNG_FILTER_CHOICE_AVG;
  if (filters & PngCompression::paeth) choice |= SPNG_FILTER_CHOICE_PAETH;
  return choice;
}

// The frame as palette indices, when it has at most 256 colours (every frame
// of a 256-colour mode has). Colours are looked up in a small open-addressed
// table; a run of one colour, as in the black borders, costs one comparison a
// pixel.
bool index_colours(const platform::Frame& frame, std::vector<uint8_t>& indices, spng_plte& plte) {
  constexpr std::size_t slots = 1024;  // a power of two, well above 256
  std::array<uint32_t, slots> keys{};  // colour + 1; 0 marks a free slot
  std::array<uint8_t, slots> values{};
  plte.n_entries = 0;
  const std::size_t pixels = std::size_t(frame.width) * std::size_t(frame.height);
  indices.resize(pixels);
  const uint8_t* p = frame.rgb.data();
  uint32_t last = 0;
  uint8_t last_index = 0;
  for (std::size_t i = 0; i < pixels; ++i, p += 3) {
    const uint32_t key = (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) + 1;
    if (key != last) {
      std::size_t slot = (key * 2654435761u) >> 22 & (slots - 1);
      while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (slots - 1);
      if (keys[slot] == 0) {
        if (plte.n_entries == 256) return false;
        keys[slot] = key;
        values[slot] = static_cast<uint8_t>(plte.n_entries);
        plte.entries[plte.n_entries++] = {p[0], p[1], p[2], 255};
      }
      last = key;
      last_index = values[slot];
    }
    indices[i] = last_index;
  }
  return true;
}

}  // namespace

bool encode_png(const platform::Frame& frame, const PngCompression& compression, PngBytes& png,
                std::string& error) {
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                           spng_ctx_free);
  if (!ctx) {
    error = spng_strerror(SPNG_EMEM);
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(frame.width);
  ihdr.height = static_cast<uint32_t>(frame.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  std::vector<uint8_t> indices;
  spng_plte plte{};
  const bool indexed = compression.palette && index_colours(frame, indices, plte);
  if (indexed) ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;

  spng_ctx* c = ctx.get();
  int status = spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
  if (status == 0) status = spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, compression.level);
  if (status == 0)
    status = spng_set_option(c, SPNG_IMG_COMPRESSION_STRATEGY, zlib_strategy(compression.strategy));
  if (status == 0)
    status = spng_set_option(c, SPNG_FILTER_CHOICE, spng_filters(compression.filters));
  if (status == 0) status = spng_set_ihdr(c, &ihdr);
  if (status == 0 && indexed) status = spng_set_plte(c, &plte);
  // Frames are packed rows (pitch = width x 3), which is what the encoder takes.
  if (status == 0)
    status = indexed ? spng_encode_image(c, indices.data(), indices.size(), SPNG_FMT_PNG,
                                         SPNG_ENCODE_FINALIZE)
                     : spng_encode_image(c, frame.rgb.data(), frame.rgb.size(), SPNG_FMT_PNG,
                                         SPNG_ENCODE_FINALIZE);
  // The buffer is the caller's to free.
  png.size = 0;
  png.data.reset(status == 0 ? static_cast<uint8_t*>(spng_get_png_buffer(c, &png.size, &status))
                             : nullptr);
  if (status != 0 || !png.data) {
    error = spng_strerror(status != 0 ? status : SPNG_EMEM);
    return false;
  }
  return true;
}

}  // namespace host
