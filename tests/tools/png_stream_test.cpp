// RGB whose filters all deflate about alike is deflated at two levels, its
// top rows at the lower one, in one zlib stream: the IDAT holds that one
// stream and nothing after it, and the file decodes to its pixels. The
// pictures put the join after stored, fixed-code and dynamic-code blocks.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <spng.h>

#include <cstring>
#include <memory>
#include <random>

#include "png/png_encoder.h"

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::vector<uint8_t> spng_rgb(const std::vector<uint8_t>& png) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  std::size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size), 0);
  std::vector<uint8_t> rgb(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), rgb.data(), size, SPNG_FMT_RGB8, 0), 0);
  return rgb;
}

// The IDAT chunks' data, joined.
std::vector<uint8_t> idat(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
      stream.insert(stream.end(), png.begin() + std::ptrdiff_t(at + 8),
                    png.begin() + std::ptrdiff_t(at + 8 + length));
    at += 12 + length;
  }
  return stream;
}

// Packed RGB: every byte random, or a ramp with a little noise, or a ramp.
std::vector<uint8_t> pixels(uint32_t width, uint32_t height, int kind) {
  std::mt19937 random(width * 7 + height + unsigned(kind));
  std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const std::size_t x = i / 3 % width, y = i / 3 / width;
    rgb[i] = kind == 0   ? uint8_t(random())
             : kind == 1 ? uint8_t(x + y * 3 + i % 3 * 50 + random() % 8)
                         : uint8_t(i % 3 == 0   ? x
                                   : i % 3 == 1 ? x / 2
                                                : y);
  }
  return rgb;
}

TEST(PngStream, TwoLevelsMakeOneStreamOfThePixels) {
  struct Case {
    uint32_t width, height;
    int kind;
  };
  const Case cases[] = {{300, 3, 2}, {300, 40, 0}, {120, 90, 1}, {700, 600, 1}, {400, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " kind " +
                 std::to_string(c.kind));
    const std::vector<uint8_t> rgb = pixels(c.width, c.height, c.kind);
    png::Image image;
    image.width = c.width;
    image.height = c.height;
    image.rgb = rgb.data();
    std::vector<uint8_t> out, whole;
    std::string error;
    ASSERT_TRUE(png::encode(image, png::fast_settings, out, error)) << error;
    png::Settings one_level = png::fast_settings;
    one_level.level_by_gain = false;
    ASSERT_TRUE(png::encode(image, one_level, whole, error)) << error;
    EXPECT_NE(out, whole) << "deflated in one part";

    const std::vector<uint8_t> stream = idat(out);
    std::vector<uint8_t> rows((std::size_t(c.width) * 3 + 1) * c.height);
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::size_t read = 0, written = 0;
    ASSERT_EQ(libdeflate_zlib_decompress_ex(d.get(), stream.data(), stream.size(), rows.data(),
                                            rows.size(), &read, &written),
              LIBDEFLATE_SUCCESS);
    EXPECT_EQ(read, stream.size()) << "bytes after the stream";
    EXPECT_EQ(written, rows.size());
    EXPECT_EQ(spng_rgb(out), rgb);
  }
}

}  // namespace
