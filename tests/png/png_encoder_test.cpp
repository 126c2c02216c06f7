// The PNG encoder: pictures of many shapes and contents under every setting
// decode with libspng to exactly their pixels, with the chunks asked for;
// bad pictures and settings are refused with a reason.
#include "png/png_encoder.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <random>

namespace {

// Builds pictures in memory, encodes them with png::encode and reads the result back with libspng,
// so the pixels and chunks are judged by a decoder that shares no code with the encoder. Pictures
// go in either through the image's own pointers or as rows laid out by rows_of, and both ways must
// give identical bytes. The decode helper copies what it needs out of the libspng context, which
// is freed as it returns. The remaining tests pin the order in which colours are indexed and check
// that refused input leaves the output untouched.
struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// What decode found. The defaults stand for a missing chunk, so a test can also assert that a
// chunk was not written.
struct Decoded {
  int colour_type = -1;
  uint32_t palette_entries = 0;  // PLTE's
  std::vector<uint8_t> rgb;
  bool has_sbit = false;
  spng_sbit sbit{};
  bool has_phys = false;
  spng_phys phys{};
  std::vector<std::pair<std::string, std::string>> texts;
};

// Failures in here are EXPECTs, since an ASSERT needs a function that returns void; a broken file
// still comes back, with whatever was read of it.
Decoded decode(const std::vector<uint8_t>& png) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  // The two actions are for critical and ancillary chunks: a wrong checksum in either is an error,
  // where a lenient setting could hide it.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  Decoded out;
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  out.colour_type = ihdr.color_type;
  spng_plte plte{};
  if (spng_get_plte(ctx.get(), &plte) == 0) out.palette_entries = plte.n_entries;
  std::size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size), 0);
  out.rgb.resize(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), out.rgb.data(), size, SPNG_FMT_RGB8, 0), 0);
  // The getters return nonzero when the chunk is absent, which is how has_sbit and has_phys become
  // false.
  out.has_sbit = spng_get_sbit(ctx.get(), &out.sbit) == 0;
  out.has_phys = spng_get_phys(ctx.get(), &out.phys) == 0;
  uint32_t count = 0;
  // Asked twice: with null for the count alone, then with an array of that size to fill. Without
  // text chunks the first call fails and texts stays empty.
  if (spng_get_text(ctx.get(), nullptr, &count) == 0) {
    std::vector<spng_text> texts(count);
    spng_get_text(ctx.get(), texts.data(), &count);
    for (const spng_text& text : texts) {
      EXPECT_EQ(text.type, SPNG_ITXT);
      out.texts.emplace_back(text.keyword, std::string(text.text, text.length));
    }
  }
  return out;
}

// Packed RGB: every byte random (thousands of colours), or a few colours in
// runs, or smooth steps (where the filters matter).
std::vector<uint8_t> pixels(uint32_t width, uint32_t height, int kind, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    // Division and remainder go left to right: with width 3, byte 12 starts pixel 4, so x = 1 and
    // y = 1.
    const std::size_t x = i / 3 % width, y = i / 3 / width;
    for (std::size_t k = 0; k < 3; ++k)
      rgb[i + k] = kind == 0   ? uint8_t(random())
                   : kind == 1 ? uint8_t((x / 5 + y / 3 + k) % 4 * 60)
                               : uint8_t(x * 3 + y * 2 + k * 40 + random() % 3);
  }
  return rgb;
}

// 257 stands for any number of colours past 256, as index_colours gives up there and has no count
// to report.
std::size_t colours(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> indices, palette;
  return png::index_colours(rgb.data(), rgb.size() / 3, indices, palette) ? palette.size() / 3
                                                                          : 257;
}

// The pixels in rows as the encoder filters them in place.
png::Rows rows_of(const uint8_t* pixels, std::size_t bytes, std::size_t height) {
  png::Rows rows;
  rows.bytes = bytes;
  // One byte more than the pixels in each row, for the filter type PNG puts before it: 40 rows of
  // 900 bytes take 36040.
  rows.data.resize(height * (bytes + 1));
  for (std::size_t y = 0; y < height; ++y) std::copy_n(pixels + y * bytes, bytes, rows.row(y));
  return rows;
}

// Each picture is encoded from packed pixels and from rows filtered in place,
// which must give the same file. Random pixels without measuring (the last
// setting) deflate to more than the room expected for them.
TEST(PngEncoder, EveryShapeContentAndSettingDecodesToItsPixels) {
  // The values go by position, so reordering the fields of Settings would change what is tested
  // here. Shorter lists leave the last fields at their defaults.
  const png::Settings settings[] = {png::fast_settings,
                                    png::small_settings,
                                    {1, 1, 1, 4, true},
                                    {0, 0, 0, 1, true},
                                    {4, 9, 1, 8, false},
                                    {9, 1, 3, 2, true},
                                    {1, 1, 1, 0, false},
                                    {1, 1, 1, 0, true, false, true},
                                    {1, 1, 1, 0, false, false, true}};
  // Single pixels, columns and rows are the edge cases. 3 x 5 has too few pixels to pass 256
  // colours, while random pixels at 300 x 40 do, so both colour types occur.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 7},   {7, 1},
                                                 {3, 5}, {33, 17}, {300, 40}};
  unsigned seed = 0;
  for (const auto& [width, height] : sizes)
    for (int kind = 0; kind < 3; ++kind)
      for (const png::Settings& setting : settings) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " kind " +
                     std::to_string(kind) + " level " + std::to_string(setting.level) +
                     (setting.palette ? " palette" : "") + (setting.runs ? " runs" : ""));
        const std::vector<uint8_t> rgb = pixels(width, height, kind, ++seed);
        png::Image image;
        image.width = width;
        image.height = height;
        image.rgb = rgb.data();
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(png::encode(image, setting, out, error)) << error;
        // Made anew for each setting, because encoding filters the rows in place and they can't be
        // used again.
        png::Rows rows = rows_of(rgb.data(), width * 3, height);
        std::vector<uint8_t> from_rows;
        ASSERT_TRUE(png::encode(image, rows, setting, from_rows, error)) << error;
        EXPECT_EQ(from_rows, out) << "from rows";
        const Decoded decoded = decode(out);
        EXPECT_EQ(decoded.rgb, rgb);
        // A palette is expected only if the setting allows one and the colours fit.
        const bool indexed = setting.palette && colours(rgb) <= 256;
        EXPECT_EQ(decoded.colour_type,
                  indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR);
        EXPECT_FALSE(decoded.has_sbit);
        EXPECT_FALSE(decoded.has_phys);
        EXPECT_TRUE(decoded.texts.empty());
      }
}

TEST(PngEncoder, PalettePicturesKeepTheirIndicesAndTheChunksAskedFor) {
  const uint8_t palette[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 8, 16, 248};
  std::vector<uint8_t> indices(20 * 9);
  // The last entry is unused: the PLTE ends at the highest index used.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 7 / 5 % 3);
  png::Image image;
  image.width = 20;
  image.height = 9;
  image.indices = indices.data();
  image.palette = palette;
  image.palette_size = 4;
  image.significant_bits = 5;
  image.pixels_per_unit_x = 3;
  image.pixels_per_unit_y = 4;
  image.texts = {{"Comment", "a picture"}, {"Description", "\xe3\x81\x82 UTF-8"}};
  // Bytes already in the output must survive, as the encoder appends; from_rows starts with the
  // same three so the two can be compared whole.
  std::vector<uint8_t> out = {1, 2, 3};
  std::string error;
  ASSERT_TRUE(png::encode(image, png::fast_settings, out, error)) << error;
  ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{1, 2, 3}))
      << "appended";
  png::Rows rows = rows_of(indices.data(), 20, 9);
  std::vector<uint8_t> from_rows = {1, 2, 3};
  ASSERT_TRUE(png::encode(image, rows, png::fast_settings, from_rows, error)) << error;
  EXPECT_EQ(from_rows, out) << "from rows";
  const Decoded decoded = decode({out.begin() + 3, out.end()});
  EXPECT_EQ(decoded.colour_type, SPNG_COLOR_TYPE_INDEXED);
  EXPECT_EQ(decoded.palette_entries, 3u);
  ASSERT_EQ(decoded.rgb.size(), indices.size() * 3);
  for (std::size_t i = 0; i < indices.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_EQ(decoded.rgb[3 * i + k], palette[3 * indices[i] + k]) << i;
  ASSERT_TRUE(decoded.has_sbit);
  // One decimal digit for each channel, so a single comparison checks all three: 5 + 50 + 500.
  EXPECT_EQ(decoded.sbit.red_bits + decoded.sbit.green_bits * 10 + decoded.sbit.blue_bits * 100,
            555);
  ASSERT_TRUE(decoded.has_phys);
  EXPECT_EQ(decoded.phys.ppu_x, 3u);
  EXPECT_EQ(decoded.phys.ppu_y, 4u);
  // Unit 0 is PNG's unknown unit: the 3 and 4 give only the shape of a pixel, not a physical size.
  EXPECT_EQ(decoded.phys.unit_specifier, 0);
  EXPECT_EQ(decoded.texts, image.texts);
}

TEST(PngEncoder, ColoursAreCountedUpTo256InOrderOfAppearance) {
  std::vector<uint8_t> rgb;
  // Red differs in each of the 256 pixels, so no two colours are equal.
  for (int i = 0; i < 256; ++i) rgb.insert(rgb.end(), {uint8_t(255 - i), uint8_t(i / 2), 7});
  rgb.insert(rgb.end(), rgb.begin(), rgb.begin() + 30);  // seen again: no new colour
  std::vector<uint8_t> indices, palette;
  ASSERT_TRUE(png::index_colours(rgb.data(), rgb.size() / 3, indices, palette));
  EXPECT_EQ(palette, std::vector<uint8_t>(rgb.begin(), rgb.begin() + 768));
  EXPECT_EQ(indices[255], 255);
  // Pixels 256 to 265 repeat the first ten colours, so pixel 265 must get index 9 again.
  EXPECT_EQ(indices[265], 9);
  rgb.insert(rgb.end(), {1, 2, 3});
  EXPECT_FALSE(png::index_colours(rgb.data(), rgb.size() / 3, indices, palette)) << "257 colours";
}

TEST(PngEncoder, BadPicturesAndSettingsAreRefusedWithAReason) {
  const uint8_t rgb[6] = {};
  const uint8_t palette[3] = {};
  // Each case starts from this valid 2 x 1 picture and spoils one thing, so a refusal can be put
  // down to that change.
  const auto good = [&] {
    png::Image image;
    image.width = 2;
    image.height = 1;
    image.rgb = rgb;
    return image;
  };
  struct Case {
    const char* name;
    png::Image image;
    png::Settings settings;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, auto change, png::Settings settings = {}) {
    png::Image image = good();
    change(image);
    cases.push_back({name, image, settings});
  };
  add("no width", [](png::Image& i) { i.width = 0; });
  add("no height", [](png::Image& i) { i.height = 0; });
  // One more than the largest width PNG allows, 2^31 - 1.
  add("too wide", [](png::Image& i) { i.width = 0x80000000u; });
  add("no pixels", [](png::Image& i) { i.rgb = nullptr; });
  add("two kinds of pixels", [&](png::Image& i) { i.indices = rgb; });
  add("no palette", [&](png::Image& i) { i.rgb = nullptr, i.indices = rgb; });
  // The array holds a single entry, so the size has to be refused before the palette is read.
  add("257 colours", [&](png::Image& i) {
    i.rgb = nullptr, i.indices = rgb, i.palette = palette, i.palette_size = 257;
  });
  add("no bits", [](png::Image& i) { i.significant_bits = 0; });
  add("nine bits", [](png::Image& i) { i.significant_bits = 9; });
  add("empty keyword", [](png::Image& i) { i.texts = {{"", "text"}}; });
  // PNG keywords have 1 to 79 bytes; this and the empty one lie just outside.
  add("long keyword", [](png::Image& i) { i.texts = {{std::string(80, 'k'), "text"}}; });
  add("level 13", [](png::Image&) {}, {13, 2, 1, 8, true});
  add("indexed level 13", [](png::Image&) {}, {6, 13, 1, 8, true});
  add("trial level -1", [](png::Image&) {}, {6, 2, -1, 8, true});
  for (const Case& c : cases) {
    // The 9 shows that a refused call neither clears the output nor appends to it.
    std::vector<uint8_t> out = {9};
    std::string error;
    EXPECT_FALSE(png::encode(c.image, c.settings, out, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>{9}) << c.name;
  }
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(png::encode(good(), {}, out, error)) << "the good picture itself: " << error;

  // Rows: RGB, or indices when a palette is given, of the picture's size.
  const auto refused = [&](const char* name, png::Image image, png::Rows rows) {
    out = {9};
    error.clear();
    EXPECT_FALSE(png::encode(image, rows, {}, out, error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_EQ(out, std::vector<uint8_t>{9}) << name;
  };
  const png::Rows rows = rows_of(rgb, 6, 1);
  // No pixel pointer here: the picture gives the size and the rows give the pixels.
  png::Image shape = good();
  shape.rgb = nullptr;
  const auto with = [&](auto change) {
    png::Image image = shape;
    change(image);
    return image;
  };
  refused("rows too few", with([](png::Image& i) { i.height = 2; }), rows);
  // The same 6 bytes of pixels, but as two rows of 3 where one row of 6 is needed.
  refused("rows too short", shape, rows_of(rgb, 3, 2));
  refused("rows of RGB for indices",
          with([&](png::Image& i) { i.palette = palette, i.palette_size = 1; }), rows);
  // Width 6 makes the rows fit as indices, leaving the palette size as the only thing wrong.
  refused("rows with 257 colours",
          with([&](png::Image& i) { i.width = 6, i.palette = palette, i.palette_size = 257; }),
          rows);
  // A copy, since encoding needs rows it can change and the shared ones are const.
  png::Rows good_rows = rows;
  EXPECT_TRUE(png::encode(shape, good_rows, {}, out, error)) << "the good rows: " << error;
}

}  // namespace
