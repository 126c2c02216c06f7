/*
 * Converts between PNG files and 8-bit RGB images held in memory. Reading loads the whole file,
 * checks signature, sample depth and dimensions, and only then allocates and decodes the pixels.
 * Writing encodes into a memory buffer first, so an encoding failure leaves an existing file at
 * the path untouched. Failures reported by libspng become PngError with the path in front.
 */
#include "encoder/png_io.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace pic_encoder {

namespace {

// Lets unique_ptr release the context on every exit, including the throws between libspng calls.
struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string describe(const std::filesystem::path& path, int error) {
  return path.string() + ": " + spng_strerror(error);
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  // With an error code the check returns false for a missing or inaccessible path instead of
  // throwing filesystem_error, so callers get PngError.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw PngError(path.string() + ": not a readable file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PngError(path.string() + ": cannot be opened");
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw PngError(path.string() + ": read error");
  return bytes;
}

}  // namespace

Image read_png(const std::filesystem::path& path, int max_width, int max_height) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length test comes first because std::equal reads eight bytes from the file data without
  // checking its end.
  if (bytes.size() < sizeof signature ||
      !std::equal(std::begin(signature), std::end(signature), bytes.begin()))
    throw PngError(path.string() + ": not a PNG file");
  Context ctx(spng_ctx_new(0));
  if (!ctx) throw PngError("out of memory");
  // libspng reads from this memory without copying it, so bytes must outlive ctx; declaring it
  // earlier ensures that.
  if (int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))
    throw PngError(describe(path, e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) throw PngError(describe(path, e));
  if (ihdr.bit_depth > 8)
    throw PngError(path.string() + ": " + std::to_string(ihdr.bit_depth) +
                   "-bit samples are not supported (8 bits or fewer)");
  if (ihdr.width > uint32_t(max_width) || ihdr.height > uint32_t(max_height))
    throw PngError(path.string() + ": the picture is " + std::to_string(ihdr.width) + " x " +
                   std::to_string(ihdr.height) + "; at most " + std::to_string(max_width) + " x " +
                   std::to_string(max_height) + " can be encoded");
  // Three bytes per pixel whatever the file's own format: a 2 x 2 picture needs 12.
  std::size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size))
    throw PngError(describe(path, e));
  Image image;
  image.width = int(ihdr.width);
  image.height = int(ihdr.height);
  image.rgb.resize(size);
  if (int e = spng_decode_image(ctx.get(), image.rgb.data(), size, SPNG_FMT_RGB8, 0))
    throw PngError(describe(path, e));
  return image;
}

void write_png(const std::filesystem::path& path, const Image& image) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw PngError("out of memory");
  // Must be set before encoding starts, or there is no internal buffer for spng_get_png_buffer to
  // hand over.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(image.width);
  ihdr.height = uint32_t(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr)) throw PngError(describe(path, e));
  // SPNG_FMT_PNG takes the pixels as laid out in the header just set, so rgb must hold exactly
  // width * height * 3 bytes. Finalizing adds the end chunk that completes the file.
  if (int e = spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE))
    throw PngError(describe(path, e));
  std::size_t length = 0;
  int error = 0;
  // Ownership of the buffer passes to the caller, and it came from malloc, hence std::free rather
  // than delete.
  std::unique_ptr<void, decltype(&std::free)> buffer(
      spng_get_png_buffer(ctx.get(), &length, &error), &std::free);
  if (!buffer) throw PngError(describe(path, error));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(buffer.get()), std::streamsize(length));
  // Closing flushes what is still buffered, so the test below also catches a write that fails only
  // at that point.
  out.close();
  if (!out) throw PngError(path.string() + ": cannot be written");
}

}  // namespace pic_encoder
