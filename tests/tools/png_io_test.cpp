// PNG input of every 8-bit colour type, through libspng, as 8-bit RGB.
#include "encoder/png_io.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "support/test_support.h"

namespace {

// A PNG of any colour type, encoded directly with libspng.
std::vector<uint8_t> png(uint32_t width, uint32_t height, uint8_t colour_type, uint8_t bit_depth,
                         const std::vector<uint8_t>& pixels,
                         const std::vector<uint8_t>& plte = {}) {
  // The pixels must already be laid out as the PNG stores them: rows padded to whole bytes, 16-bit
  // samples high byte first, indexed pixels as indices. plte holds three bytes per entry, at most
  // 256 entries, and is needed for the indexed type.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Has to be set before encoding, or there is no internal buffer for spng_get_png_buffer to hand
  // over.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = bit_depth;
  ihdr.color_type = colour_type;
  spng_set_ihdr(ctx, &ihdr);
  if (!plte.empty()) {
    spng_plte palette{};
    palette.n_entries = uint32_t(plte.size() / 3);
    for (uint32_t i = 0; i < palette.n_entries; ++i)
      palette.entries[i] = {plte[3 * i], plte[3 * i + 1], plte[3 * i + 2], 255};
    spng_set_plte(ctx, &palette);
  }
  EXPECT_EQ(
      spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  // libspng passes ownership of the buffer to the caller, so it's copied into the vector and then
  // released with free, separately from the context.
  std::vector<uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  spng_ctx_free(ctx);
  return bytes;
}

// Dropping alpha leaves the colour untouched: the pixel 1, 2, 3 with alpha 0 stays 1, 2, 3 and is
// not blended to black. Samples under 8 bits are read from the top of the byte: 0b10100000 gives
// white, black, white, and 0x10 gives palette entry 1, then entry 0. One-bit grey is scaled to the
// full range, so 1 becomes 255.
TEST(PngIo, ReadsEveryEightBitColourTypeAsRgb) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> rgb;
  } cases[] = {
      {"RGB",
       png(2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3, 250, 251, 252}),
       {1, 2, 3, 250, 251, 252}},
      {"RGBA, alpha dropped",
       png(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 0, 9, 8, 7, 128}),
       {1, 2, 3, 9, 8, 7}},
      {"grey", png(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0, 200}), {0, 0, 0, 200, 200, 200}},
      {"grey with alpha",
       png(2, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {7, 0, 99, 255}),
       {7, 7, 7, 99, 99, 99}},
      {"1-bit grey",
       png(3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0b10100000}),
       {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"4-bit palette",
       png(2, 1, SPNG_COLOR_TYPE_INDEXED, 4, {0x10}, {10, 20, 30, 40, 50, 60}),
       {40, 50, 60, 10, 20, 30}},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    const auto image = pic_encoder::read_png(dir.write("in.png", c.file), 768, 512);
    EXPECT_EQ(image.rgb, c.rgb) << c.name;
  }
}

TEST(PngIo, WritesWhatItReads) {
  test_support::TempDir dir;
  // Unequal sides and 18 different bytes make swapped dimensions, rows or channels show up.
  const pic_encoder::Image image{
      3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
  pic_encoder::write_png(dir.path() / "out.png", image);
  const auto back = pic_encoder::read_png(dir.path() / "out.png", 768, 512);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgb, image.rgb);
}

// The size cases are one pixel over the limit on one side each, so both limits are tested
// separately. The messages are matched in part, since they also carry the path or other details.
TEST(PngIo, RefusesWhatItCannotRead) {
  test_support::TempDir dir;
  const struct {
    const char* name;
    std::filesystem::path path;
    const char* message_part;
  } cases[] = {
      {"missing", dir.path() / "missing.png", "not a readable file"},
      {"a folder", dir.path(), "not a readable file"},
      {"not a PNG", dir.write("text.png", {'h', 'e', 'l', 'l', 'o'}), "text.png: not a PNG file"},
      {"16-bit", dir.write("deep.png", png(1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {1, 2})), "16-bit"},
      {"too wide",
       dir.write("wide.png", png(769, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, std::vector<uint8_t>(769))),
       "769 x 1; at most 768 x 512"},
      {"too tall",
       dir.write("tall.png", png(1, 513, SPNG_COLOR_TYPE_GRAYSCALE, 8, std::vector<uint8_t>(513))),
       "1 x 513"},
  };
  for (const auto& c : cases) {
    try {
      pic_encoder::read_png(c.path, 768, 512);
      // Records the failure and goes on, so one file that is read by mistake doesn't hide the
      // remaining cases. An exception of another type isn't caught here and fails the test.
      ADD_FAILURE() << c.name << ": read without error";
    } catch (const pic_encoder::PngError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
