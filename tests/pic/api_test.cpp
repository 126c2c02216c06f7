// The C interface: every header form decoded to the colours the encoder
// planned, in every format, through every kind of source and whole or row by
// row; the header's facts; partial pictures; bad calls, bad files and
// hostile sizes as error codes; and two pictures decoded at once in two
// threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "encoder/encoder.h"
#include "tavlo/pic.h"
#include "tools/test_pictures.h"

namespace {

// The pixels stay empty when sizing fails, because decode allocates only after a size is known.
// The status starts at -1 so that an unfilled result does not pass for success, which is 0.
struct Decoded {
  int status = -1;
  std::vector<uint8_t> pixels;
};

// Bytes in chunks of at most 7, through the read function.
struct Trickle {
  const std::vector<uint8_t>* bytes;
  std::size_t position = 0;
  static long read(void* user, void* buffer, size_t size) {
    auto& t = *static_cast<Trickle*>(user);
    // The smallest of the size asked for, 7 and what is left: 20 bytes come as 7, 7, 6 and then 0,
    // the answer for the end of the data.
    const std::size_t n = std::min({size, std::size_t{7}, t.bytes->size() - t.position});
    std::memcpy(buffer, t.bytes->data() + t.position, n);
    t.position += n;
    return static_cast<long>(n);
  }
};

// The whole picture in one format, from a buffer or in small reads, within
// a limit of pixels if one is given.
Decoded decode(const std::vector<uint8_t>& file, int format, bool small_reads = false,
               uint32_t max_pixels = 0) {
  Decoded out;
  tavlo_pic* ctx = tavlo_pic_new();
  Trickle trickle{&file};
  if (small_reads)
    tavlo_pic_set_read_fn(ctx, Trickle::read, &trickle);
  else
    tavlo_pic_set_buffer(ctx, file.data(), file.size());
  // Limits have to come before the size is asked for: that call reads the header, and once the
  // header is read tavlo_pic_set_limits answers TAVLO_PIC_ESTATE. A zero sets no limit.
  tavlo_pic_set_limits(ctx, 0, 0, max_pixels);
  size_t size = 0;
  out.status = tavlo_pic_decoded_size(ctx, format, &size);
  if (out.status == 0) {
    out.pixels.resize(size);
    // A failed decode keeps its buffer, so callers can compare the pixels of broken files too.
    out.status = tavlo_pic_decode(ctx, out.pixels.data(), size, format);
  }
  tavlo_pic_free(ctx);
  return out;
}

// Copies the 16-bit words as they lie in memory, so the expected bytes have the machine's own byte
// order, two for each colour.
std::vector<uint8_t> rgb555_bytes(const std::vector<uint16_t>& colours) {
  std::vector<uint8_t> bytes(colours.size() * 2);
  std::memcpy(bytes.data(), colours.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> rgb8_of(const std::vector<uint16_t>& colours) {
  std::vector<uint8_t> rgb;
  // Five bits become eight by repeating the top three at the bottom, so both ends are reached: 0
  // gives 0, 16 gives 128 | 4 = 132 and 31 gives 248 | 7 = 255.
  const auto widen = [](unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  // A colour word holds green in bits 10 to 14, red in bits 5 to 9 and blue in bits 0 to 4, so red
  // is taken from the middle: 0x7C00 gives 0, 255, 0.
  for (const uint16_t c : colours) {
    rgb.push_back(widen(c >> 5 & 31));
    rgb.push_back(widen(c >> 10 & 31));
    rgb.push_back(widen(c & 31));
  }
  return rgb;
}

// Formats not listed end at 4, the size of an RGBA8 or BGRA8 pixel, so a new smaller format needs
// its own case here.
std::size_t pixel_bytes(int format) {
  switch (format) {
    case TAVLO_PIC_FMT_RGB8:
      return 3;
    case TAVLO_PIC_FMT_GRB555:
      return 2;
    case TAVLO_PIC_FMT_INDEX8:
      return 1;
  }
  return 4;
}

// Row by row, from a FILE* or a read function.
std::vector<uint8_t> decode_rows(tavlo_pic* ctx, int format) {
  // The source must be set already. The header is asked for first because the row size comes from
  // its width. The context stays with the caller, who can ask for the facts again and frees it.
  tavlo_pic_info info;
  EXPECT_EQ(tavlo_pic_get_info(ctx, &info), 0);
  const std::size_t row = info.width * pixel_bytes(format);
  std::vector<uint8_t> pixels(row * info.height);
  EXPECT_EQ(tavlo_pic_decode_start(ctx, format), 0);
  for (uint32_t y = 0; y < info.height; ++y)
    EXPECT_EQ(tavlo_pic_decode_row(ctx, pixels.data() + y * row, row), 0) << y;
  // One row past the last is refused for the state, not the size: 4 bytes would also be too few
  // for a row of 131 RGB8 pixels, so the state is tested first.
  uint8_t spare[4];
  EXPECT_EQ(tavlo_pic_decode_row(ctx, spare, sizeof spare), TAVLO_PIC_ESTATE);
  return pixels;
}

TEST(PicApi, EveryHeaderFormDecodesItsColours) {
  const auto image = test_pictures::busy(131, 67);
  // For each form the encoder's planned colours are the reference for the whole decodes, and those
  // results then serve as the reference for the row decodes from a read function and from a FILE*.
  for (const auto& form : test_pictures::header_forms()) {
    SCOPED_TRACE(form.name);
    const auto encoded = pic_encoder::encode_picture(image, form.options);
    const Decoded words = decode(encoded.bytes, TAVLO_PIC_FMT_RGB555);
    ASSERT_EQ(words.status, 0);
    EXPECT_EQ(words.pixels, rgb555_bytes(encoded.colours));
    const Decoded rgb = decode(encoded.bytes, TAVLO_PIC_FMT_RGB8);
    ASSERT_EQ(rgb.status, 0);
    EXPECT_EQ(rgb.pixels, rgb8_of(encoded.colours));

    tavlo_pic* ctx = tavlo_pic_new();
    Trickle trickle{&encoded.bytes};
    ASSERT_EQ(tavlo_pic_set_read_fn(ctx, Trickle::read, &trickle), 0);
    EXPECT_EQ(decode_rows(ctx, TAVLO_PIC_FMT_RGB8), rgb.pixels);
    tavlo_pic_info info;
    ASSERT_EQ(tavlo_pic_get_info(ctx, &info), 0);
    EXPECT_EQ(info.width, 131u);
    EXPECT_EQ(info.height, 67u);
    EXPECT_EQ(info.depth, form.options.depth);
    EXPECT_EQ(info.mode, form.options.mode);
    EXPECT_EQ(info.id, form.options.id);
    // The mode is the high byte of the type word and the id the low one: mode 15 with id 1 is
    // 0x0F01.
    EXPECT_EQ(info.type, form.options.mode << 8 | form.options.id);
    EXPECT_EQ(info.x_position, form.options.position_x);
    // Up to depth 8 the palette has two to the power of the depth entries, 16 for depth 4 and 256
    // for depth 8; deeper pictures have none.
    EXPECT_EQ(info.palette_size, form.options.depth <= 8 ? 1u << form.options.depth : 0u);
    tavlo_pic_free(ctx);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(encoded.bytes.data(), 1, encoded.bytes.size(), file);
    std::rewind(file);
    ctx = tavlo_pic_new();
    ASSERT_EQ(tavlo_pic_set_file(ctx, file), 0);
    EXPECT_EQ(decode_rows(ctx, TAVLO_PIC_FMT_RGB555), words.pixels);
    tavlo_pic_free(ctx);
    std::fclose(file);
  }
}

TEST(PicApi, TheCommentAndTheAuthorMessage) {
  const std::string long_comment(200, 'c');
  // An author message starts after a /MM/ prefix and a token that begins with a colon, and ends at
  // a line break. XSS counts in capitals and with its closing slash: /MM/XSS/XSS/: gives 2,
  // /MM/XSS/XSS gives 1. Without the prefix the whole comment is the message.
  const struct {
    std::string comment;
    std::string message;
    int has_mm;
    unsigned xss;
  } cases[] = {
      {"", "", 0, 0},
      {"made at dusk", "made at dusk", 0, 0},
      {long_comment, long_comment, 0, 0},  // the viewer's 126 bytes are the viewer's
      {"/MM/XSS/:hello\nworld", "hello", 1, 1},
      {"/MM/XSS/XSS/:", "", 1, 2},
      {"/MM/XSS/XSS", "/MM/XSS/XSS", 1, 1},  // no colon token: kept as stored
      {"/MM/xss/:a", "a", 1, 0},
      {"/MM/" + long_comment + "/:far\n", "far", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto encoded =
        pic_encoder::encode_picture(test_pictures::busy(4, 2), {.comment = c.comment});
    tavlo_pic* ctx = tavlo_pic_new();
    tavlo_pic_set_buffer(ctx, encoded.bytes.data(), encoded.bytes.size());
    tavlo_pic_info info;
    ASSERT_EQ(tavlo_pic_get_info(ctx, &info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.comment), info.comment_length),
              c.comment);
    EXPECT_EQ(std::string(info.message), c.message);
    EXPECT_EQ(info.message_length, c.message.size());
    EXPECT_EQ(info.has_mm, c.has_mm);
    EXPECT_EQ(info.xss_count, c.xss);
    tavlo_pic_free(ctx);
  }
}

// The context is freed before the return, so a caller should keep to the plain numbers in the
// copy, as the aspect test does.
tavlo_pic_info info_of(const std::vector<uint8_t>& file) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, file.data(), file.size());
  tavlo_pic_info info{};
  EXPECT_EQ(tavlo_pic_get_info(ctx, &info), 0);
  tavlo_pic_free(ctx);
  return info;
}

// A comment longer than the 64 KiB kept: the message ends with the last
// whole Shift-JIS character kept, never with half of one.
TEST(PicApi, AMessageCutAtTheLimitEndsWithAWholeCharacter) {
  // One Shift-JIS character of two bytes, a lead byte and a trail byte.
  const std::string kana = "\x82\xa0";
  // 65536 bytes are kept. After 65535 letters the lead byte is the last one kept and its trail
  // byte is cut, so the message drops to 65535. After 65534 letters both bytes fit. In the last
  // case /MM/: takes 5 bytes, and 5 + 65530 = 65535 again leaves half a character, so the message
  // has 65530.
  const struct {
    std::string comment;
    std::size_t message;
  } cases[] = {
      {std::string(65535, 'a') + kana + "b", 65535},  // the limit inside the character
      {std::string(65534, 'a') + kana + "b", 65536},  // the limit right after it
      {"/MM/:" + std::string(65530, 'a') + kana, 65530},
  };
  for (const auto& c : cases) {
    const auto encoded =
        pic_encoder::encode_picture(test_pictures::busy(4, 2), {.comment = c.comment});
    tavlo_pic* ctx = tavlo_pic_new();
    tavlo_pic_set_buffer(ctx, encoded.bytes.data(), encoded.bytes.size());
    tavlo_pic_info info;
    ASSERT_EQ(tavlo_pic_get_info(ctx, &info), 0);
    // The raw comment is not shortened to a whole character; it holds the full 65536 bytes, half a
    // character included.
    EXPECT_EQ(info.comment_length, 65536u);
    EXPECT_EQ(info.message_length, c.message) << c.comment.substr(0, 8);
    EXPECT_EQ(std::strlen(info.message), c.message);
    tavlo_pic_free(ctx);
  }
}

TEST(PicApi, BadCallsGiveErrorCodes) {
  // Default options give a picture without a palette, which the INDEX8 calls below depend on.
  const auto file = pic_encoder::encode_picture(test_pictures::busy(8, 4), {}).bytes;
  tavlo_pic_info info;
  size_t size = 0;
  uint8_t out[8 * 4 * 3];
  EXPECT_EQ(tavlo_pic_set_buffer(nullptr, file.data(), file.size()), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_get_info(nullptr, &info), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_decode(nullptr, out, sizeof out, TAVLO_PIC_FMT_RGB8), TAVLO_PIC_EINVAL);
  tavlo_pic_free(nullptr);

  tavlo_pic* ctx = tavlo_pic_new();
  EXPECT_EQ(tavlo_pic_get_info(ctx, &info), TAVLO_PIC_ENOSRC);
  EXPECT_EQ(tavlo_pic_set_buffer(ctx, nullptr, 4), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_set_file(ctx, nullptr), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_set_read_fn(ctx, nullptr, nullptr), TAVLO_PIC_EINVAL);
  // The refused calls above must not have claimed the source, since this one still has to succeed;
  // after it a second source is refused.
  ASSERT_EQ(tavlo_pic_set_buffer(ctx, file.data(), file.size()), 0);
  EXPECT_EQ(tavlo_pic_set_buffer(ctx, file.data(), file.size()), TAVLO_PIC_ESTATE);
  EXPECT_EQ(tavlo_pic_get_info(ctx, nullptr), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, nullptr), TAVLO_PIC_EINVAL);
  for (const int format : {0, 6, -1})
    EXPECT_EQ(tavlo_pic_decoded_size(ctx, format, &size), TAVLO_PIC_EFORMAT) << format;
  EXPECT_EQ(tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_INDEX8, &size), TAVLO_PIC_ENOTINDEXED);
  EXPECT_EQ(tavlo_pic_decode_start(ctx, TAVLO_PIC_FMT_INDEX8), TAVLO_PIC_ENOTINDEXED);
  uint32_t rows = 0;
  EXPECT_EQ(tavlo_pic_rows_done(ctx, &rows), TAVLO_PIC_ESTATE);  // no decode yet
  EXPECT_EQ(tavlo_pic_rows_done(ctx, nullptr), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_get_info_sized(ctx, &info, 8), TAVLO_PIC_EINVAL);
  // The output needs 8 * 4 * 3 = 96 bytes and 95 are offered. None of the refused calls here may
  // use up the picture, because the full decode below still has to work.
  EXPECT_EQ(tavlo_pic_decode(ctx, out, sizeof out - 1, TAVLO_PIC_FMT_RGB8), TAVLO_PIC_EBUFSIZ);
  EXPECT_EQ(tavlo_pic_decode(ctx, nullptr, sizeof out, TAVLO_PIC_FMT_RGB8), TAVLO_PIC_EINVAL);
  EXPECT_EQ(tavlo_pic_decode_row(ctx, out, sizeof out), TAVLO_PIC_ESTATE);  // not started
  EXPECT_EQ(tavlo_pic_set_limits(ctx, 1, 1, 1), TAVLO_PIC_ESTATE);          // header read
  ASSERT_EQ(tavlo_pic_decode(ctx, out, sizeof out, TAVLO_PIC_FMT_RGB8), 0);
  // A context decodes its picture once; another decode needs a new context with its source set
  // afresh.
  EXPECT_EQ(tavlo_pic_decode(ctx, out, sizeof out, TAVLO_PIC_FMT_RGB8), TAVLO_PIC_ESTATE);
  tavlo_pic_free(ctx);

  ctx = tavlo_pic_new();
  EXPECT_EQ(tavlo_pic_decode_row(ctx, out, sizeof out), TAVLO_PIC_ENOSRC);
  EXPECT_EQ(tavlo_pic_rows_done(ctx, &rows), TAVLO_PIC_ENOSRC);
  tavlo_pic_set_buffer(ctx, file.data(), file.size());
  ASSERT_EQ(tavlo_pic_decode_start(ctx, TAVLO_PIC_FMT_RGB555), 0);
  EXPECT_EQ(tavlo_pic_decode_row(ctx, out, 8 * 2 - 1), TAVLO_PIC_EBUFSIZ);
  EXPECT_EQ(tavlo_pic_decode_row(ctx, nullptr, 16), TAVLO_PIC_EINVAL);
  tavlo_pic_free(ctx);

  // Texts of the library's own, not the viewer's.
  EXPECT_STREQ(tavlo_pic_strerror(TAVLO_PIC_EREAD), "the data ends early");
  EXPECT_STREQ(tavlo_pic_strerror(TAVLO_PIC_EMAGIC), "not a PIC file");
  EXPECT_STREQ(tavlo_pic_strerror(TAVLO_PIC_ESIZE), "the picture is over the size limits");
  EXPECT_STREQ(tavlo_pic_strerror(TAVLO_PIC_ENOMEM), "out of memory");
  EXPECT_STREQ(tavlo_pic_strerror(12345), "unknown error");
  // The error codes run without gaps between these two names, so a code added after
  // TAVLO_PIC_ENOTINDEXED has to become the end of this loop.
  for (int code = TAVLO_PIC_EINVAL; code <= TAVLO_PIC_ENOTINDEXED; ++code)
    EXPECT_STRNE(tavlo_pic_strerror(code), "unknown error") << code;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every header form, then every example file, by name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> every_kind_of_file(
    const std::vector<test_pictures::HeaderForm>& forms, int width, int height) {
  // A directory is listed in no fixed order, so the name is kept beside the bytes and callers go
  // by it and not by position.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& form : forms)
    files.emplace_back(
        form.name,
        pic_encoder::encode_picture(test_pictures::busy(width, height), form.options).bytes);
  for (const auto& entry : std::filesystem::directory_iterator(TAVLO_SOURCE_DIR "/examples"))
    if (entry.path().extension() == ".pic")
      files.emplace_back(entry.path().filename(), read_file(entry.path()));
  return files;
}

// A picture in a format, whole.
std::vector<uint8_t> decoded(const std::vector<uint8_t>& file, int format) {
  const Decoded out = decode(file, format);
  // A non-fatal check, because the ASSERT macros work only in functions that return void.
  EXPECT_EQ(out.status, 0) << format;
  return out.pixels;
}

// RGB8 with a fourth byte of 255, in the order given.
std::vector<uint8_t> four_bytes(const std::vector<uint8_t>& rgb, bool bgr) {
  // The length of rgb must be a multiple of 3. The pixel 1, 2, 3 becomes 1, 2, 3, 255, or 3, 2, 1,
  // 255 with bgr.
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    for (const uint8_t byte :
         {rgb[i + (bgr ? 2 : 0)], rgb[i + 1], rgb[i + (bgr ? 0 : 2)], uint8_t{255}})
      out.push_back(byte);
  return out;
}

// INDEX8 through the palette, widened as RGB8 is.
std::vector<uint8_t> through_palette(const std::vector<uint8_t>& file,
                                     const std::vector<uint8_t>& indexes) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, file.data(), file.size());
  tavlo_pic_info info;
  EXPECT_EQ(tavlo_pic_get_info(ctx, &info), 0);
  // Palette entries have the same bit layout as picture words, so rgb8_of widens them too. They
  // are looked up while the context still exists.
  std::vector<uint16_t> colours;
  for (const uint8_t index : indexes) {
    EXPECT_LT(index, info.palette_size);
    colours.push_back(info.palette[index]);
  }
  tavlo_pic_free(ctx);
  return rgb8_of(colours);
}

// Every format against RGB8, for every header form and every example.
TEST(PicApi, EveryFormatIsRgb8InItsOwnLayout) {
  const auto files = every_kind_of_file(test_pictures::header_forms(), 37, 21);
  // Counts the pictures that have a palette, so the check after the loop fails if the INDEX8 part
  // was skipped for too many of them.
  int indexed = 0;
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> rgb = decoded(file, TAVLO_PIC_FMT_RGB8);
    EXPECT_EQ(decoded(file, TAVLO_PIC_FMT_RGBA8), four_bytes(rgb, false));
    EXPECT_EQ(decoded(file, TAVLO_PIC_FMT_BGRA8), four_bytes(rgb, true));
    tavlo_pic* ctx = tavlo_pic_new();
    tavlo_pic_set_buffer(ctx, file.data(), file.size());
    EXPECT_EQ(decode_rows(ctx, TAVLO_PIC_FMT_BGRA8), four_bytes(rgb, true));
    tavlo_pic_free(ctx);

    tavlo_pic_info info;
    ctx = tavlo_pic_new();
    tavlo_pic_set_buffer(ctx, file.data(), file.size());
    ASSERT_EQ(tavlo_pic_get_info(ctx, &info), 0);
    tavlo_pic_free(ctx);
    if (info.palette_size == 0) {
      EXPECT_EQ(decode(file, TAVLO_PIC_FMT_INDEX8).status, TAVLO_PIC_ENOTINDEXED);
      continue;
    }
    ++indexed;
    const std::vector<uint8_t> indexes = decoded(file, TAVLO_PIC_FMT_INDEX8);
    EXPECT_EQ(indexes.size(), rgb.size() / 3);
    EXPECT_EQ(through_palette(file, indexes), rgb);
  }
  EXPECT_GE(indexed, 8);
}

// The answers tavlo-convert gave before the rule moved into the library.
TEST(PicApi, ThePixelAspectOfEveryFormAndExample) {
  // Names listed here expect 4 by 3, others 1 by 1; the mapped value is not used, only whether the
  // name is there.
  const std::map<std::string, int> four_by_three = {
      {"type 0 depth 15", 1}, {"type 0 depth 16", 1}, {"type 0 palette depth 8", 1},
      {"type 0F01h", 1},      {"gradient.pic", 1},    {"pair_bottom.pic", 1},
      {"pair_top.pic", 1},    {"plasma.pic", 1},
  };
  auto forms = test_pictures::header_forms();
  // Type 0F01h expects 4 by 3 by itself and square pixels with /MM/ in the comment, so the second
  // name is not in the map.
  forms.push_back({"type 0F01h", {.mode = 15, .id = 1}});
  forms.push_back({"type 0F01h with /MM/", {.comment = "/MM/", .mode = 15, .id = 1}});
  const auto files = every_kind_of_file(forms, 5, 3);
  // Seven example pictures are expected, so adding one to the directory fails here until the
  // number is changed.
  EXPECT_EQ(files.size(), forms.size() + 7);
  for (const auto& [name, file] : files) {
    const tavlo_pic_info info = info_of(file);
    const bool tall = four_by_three.contains(name);
    EXPECT_EQ(info.aspect_x, tall ? 4u : 1u) << name;
    EXPECT_EQ(info.aspect_y, tall ? 3u : 1u) << name;
  }
}

// A program built with an older header gets the members it knows; one with
// a larger struct than the library knows gets the rest zeroed.
TEST(PicApi, InfoFillsTheSizeTheCallerKnows) {
  const auto file = pic_encoder::encode_picture(test_pictures::busy(5, 3), {}).bytes;
  struct Larger {
    tavlo_pic_info info;
    unsigned char later[16];
  };
  Larger larger;
  // 0xAB marks bytes that the library has not written, and tells zeroed members from untouched
  // ones.
  std::memset(&larger, 0xAB, sizeof larger);
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, file.data(), file.size());
  ASSERT_EQ(tavlo_pic_get_info_sized(ctx, &larger.info, sizeof larger), 0);
  EXPECT_EQ(larger.info.width, 5u);
  EXPECT_EQ(larger.info.aspect_x, 4u);
  for (const unsigned char byte : larger.later) EXPECT_EQ(byte, 0);

  tavlo_pic_info older;
  std::memset(&older, 0xAB, sizeof older);
  // Parentheses round the name stop a function-like macro of that name from being expanded, so the
  // function itself is called. It is given no size, so it has to stop at the end of the 1.0
  // struct, before aspect_y.
  ASSERT_EQ((tavlo_pic_get_info)(ctx, &older), 0);  // the 1.0 entry point
  EXPECT_EQ(older.width, 5u);
  EXPECT_EQ(older.aspect_y, 0xABABABABu) << "past the 1.0 struct";
  tavlo_pic_free(ctx);
}

TEST(PicApi, Versions) {
  EXPECT_EQ(tavlo_pic_version(), unsigned{TAVLO_PIC_VERSION});
  // A literal, so a version change has to be made here as well.
  EXPECT_EQ(TAVLO_PIC_VERSION, 10100);
  EXPECT_EQ(std::string(tavlo_pic_version_string()), std::to_string(TAVLO_PIC_VERSION_MAJOR) + "." +
                                                         std::to_string(TAVLO_PIC_VERSION_MINOR) +
                                                         "." +
                                                         std::to_string(TAVLO_PIC_VERSION_PATCH));
}

// On every cut of a file: the rows reported are the whole picture's, the
// rest cleared, whole and row by row alike.
TEST(PicApi, EveryCutReportsItsWholeRows) {
  // A cleared RGBA8 pixel is opaque black, so its fourth byte is 255 and the filler cannot be
  // plain zeros for both formats.
  for (const auto& [format, filler] :
       {std::pair{TAVLO_PIC_FMT_RGB8, std::vector<uint8_t>{0, 0, 0}},
        std::pair{TAVLO_PIC_FMT_RGBA8, std::vector<uint8_t>{0, 0, 0, 255}}}) {
    const auto file =
        pic_encoder::encode_picture(test_pictures::stripes(29, 40), {.comment = "x"}).bytes;
    const std::size_t row = 29 * pixel_bytes(format);
    const std::vector<uint8_t> whole = decoded(file, format);
    uint32_t last_rows = 0;
    // The header is the first 14 bytes: a cut in it is the header's error.
    constexpr std::size_t header_bytes = 14;
    for (std::size_t length = 0; length <= file.size(); ++length) {
      SCOPED_TRACE(length);
      const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(length));
      tavlo_pic* ctx = tavlo_pic_new();
      tavlo_pic_set_buffer(ctx, cut.data(), cut.size());
      // 0x55 stands in neither filler, so rows left untouched by the decoder show up as not
      // cleared.
      std::vector<uint8_t> out(whole.size(), 0x55);
      const int status = tavlo_pic_decode(ctx, out.data(), out.size(), format);
      uint32_t rows = 99;
      if (length < header_bytes) {
        EXPECT_EQ(status, TAVLO_PIC_EREAD);
        EXPECT_EQ(tavlo_pic_rows_done(ctx, &rows), TAVLO_PIC_EREAD);
        EXPECT_EQ(tavlo_pic_decode_start(ctx, format), TAVLO_PIC_EREAD);
        tavlo_pic_free(ctx);
        continue;
      }
      ASSERT_EQ(tavlo_pic_rows_done(ctx, &rows), 0);
      tavlo_pic_free(ctx);
      EXPECT_EQ(status, length == file.size() ? 0 : TAVLO_PIC_EREAD);
      ASSERT_LE(rows, 40u);
      EXPECT_EQ(rows == 40, status == 0);
      EXPECT_GE(rows, last_rows);
      last_rows = rows;
      // With RGB8 a row is 29 * 3 = 87 bytes: for 10 whole rows the first 870 bytes must match the
      // full picture, and the filler must run from there to byte 3480.
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + rows * row, whole.begin()));
      for (std::size_t i = rows * row; i < out.size(); i += filler.size())
        ASSERT_TRUE(std::equal(filler.begin(), filler.end(), out.begin() + i)) << i;

      ctx = tavlo_pic_new();
      tavlo_pic_set_buffer(ctx, cut.data(), cut.size());
      ASSERT_EQ(tavlo_pic_decode_start(ctx, format), 0);
      uint32_t y = 0;
      std::vector<uint8_t> line(row, 0x55);
      while (y < 40 && tavlo_pic_decode_row(ctx, line.data(), line.size()) == 0) {
        EXPECT_TRUE(std::equal(line.begin(), line.end(), whole.begin() + y * row)) << y;
        ++y;
      }
      // The failed row is cleared as well; line still held the row before it, or 0x55, when the
      // call was made.
      if (y < 40) {
        for (std::size_t i = 0; i < row; i += filler.size())
          ASSERT_TRUE(std::equal(filler.begin(), filler.end(), line.begin() + i)) << i;
      }
      uint32_t row_rows = 99;
      ASSERT_EQ(tavlo_pic_rows_done(ctx, &row_rows), 0);
      EXPECT_EQ(row_rows, y);
      EXPECT_EQ(row_rows, rows);
      tavlo_pic_free(ctx);
    }
    EXPECT_EQ(last_rows, 40u);
  }
}

// A read function that fails, and one that claims more than it was asked for.
TEST(PicApi, ReadFunctionsThatMisbehave) {
  const auto file = pic_encoder::encode_picture(test_pictures::busy(8, 4), {}).bytes;
  struct Source {
    const std::vector<uint8_t>* bytes;
    long answer;  // after the first read
    int reads = 0;
    static long read(void* user, void* buffer, size_t size) {
      auto& s = *static_cast<Source*>(user);
      // After the first read the fixed answer is returned and the buffer is left alone, so 100000
      // is a claim with nothing behind it.
      if (s.reads++ > 0) return s.answer;
      const std::size_t n = std::min<std::size_t>(size, 20);
      std::memcpy(buffer, s.bytes->data(), n);
      return static_cast<long>(n);
    }
  };
  // A negative answer is an I/O error; a count larger than the request is treated like 0, as data
  // that ends early.
  for (const auto& [answer, status] :
       {std::pair{-1L, TAVLO_PIC_EIO}, std::pair{100000L, TAVLO_PIC_EREAD},
        std::pair{0L, TAVLO_PIC_EREAD}}) {
    Source source{&file, answer};
    tavlo_pic* ctx = tavlo_pic_new();
    tavlo_pic_set_read_fn(ctx, Source::read, &source);
    std::vector<uint8_t> out(8 * 4 * 3);
    EXPECT_EQ(tavlo_pic_decode(ctx, out.data(), out.size(), TAVLO_PIC_FMT_RGB8), status) << answer;
    tavlo_pic_free(ctx);
  }
}

// A FILE* is left just past the picture, whole or row by row, so what
// follows it can be read.
TEST(PicApi, AFileIsLeftPastThePicture) {
  const auto file = pic_encoder::encode_picture(test_pictures::busy(300, 40), {}).bytes;
  ASSERT_GT(file.size(), 4096u) << "more than one chunk";
  for (const bool rows : {false, true}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fputs("after", f);
    std::rewind(f);
    tavlo_pic* ctx = tavlo_pic_new();
    tavlo_pic_set_file(ctx, f);
    if (rows) {
      decode_rows(ctx, TAVLO_PIC_FMT_RGB8);
    } else {
      std::vector<uint8_t> out(300 * 40 * 3);
      EXPECT_EQ(tavlo_pic_decode(ctx, out.data(), out.size(), TAVLO_PIC_FMT_RGB8), 0);
    }
    tavlo_pic_free(ctx);
    // Any bytes read ahead must have been given back by now, or the position would lie beyond the
    // picture.
    EXPECT_EQ(std::ftell(f), static_cast<long>(file.size())) << rows;
    char rest[8] = {};
    EXPECT_EQ(std::fread(rest, 1, sizeof rest, f), 5u);
    EXPECT_STREQ(rest, "after");
    std::fclose(f);
  }
}

// A buffer is decoded by the decoder's fast loop; reads of 7 bytes are too
// short for it and go through the general one. Both give the same pixels and
// the same status for every input of the fuzz corpus, broken files included.
TEST(PicApi, TheFuzzCorpusDecodesAlikeFromABufferAndInSmallReads) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(TAVLO_SOURCE_DIR) / "tests/fuzz/corpus/pic")) {
    const std::vector<uint8_t> bytes = read_file(entry.path());
    SCOPED_TRACE(entry.path().filename().string());
    // The pixel limit of 1048576 keeps the buffer for a damaged header to 2 MiB at 2 bytes a
    // pixel; a larger picture has to be refused alike on both ways.
    const Decoded whole = decode(bytes, TAVLO_PIC_FMT_RGB555, false, 1u << 20);
    const Decoded trickled = decode(bytes, TAVLO_PIC_FMT_RGB555, true, 1u << 20);
    EXPECT_EQ(whole.status, trickled.status);
    EXPECT_TRUE(whole.pixels == trickled.pixels);
    ++files;
  }
  EXPECT_GT(files, 100);
}

TEST(PicApi, EveryCutOfAFileIsAReadErrorAndTrailingBytesAreIgnored) {
  const auto file = pic_encoder::encode_picture(test_pictures::busy(23, 9), {.comment = "x"}).bytes;
  for (std::size_t length = 0; length < file.size(); ++length) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(length));
    EXPECT_EQ(decode(cut, TAVLO_PIC_FMT_RGB8).status, TAVLO_PIC_EREAD) << length;
  }
  auto longer = file;
  longer.insert(longer.end(), 100, 0xFF);
  EXPECT_EQ(decode(longer, TAVLO_PIC_FMT_RGB8).pixels, decode(file, TAVLO_PIC_FMT_RGB8).pixels);
  // Five bytes are too few for a header, yet the wrong third letter is reported before the missing
  // data.
  EXPECT_EQ(decode({'P', 'I', 'X', 0x1A, 0}, TAVLO_PIC_FMT_RGB8).status, TAVLO_PIC_EMAGIC);
}

// A header alone: the type word, depth, width and height, then a stream of
// a few bytes.
std::vector<uint8_t> bare_header(uint16_t width, uint16_t height, std::vector<uint8_t> stream) {
  // 13 bytes with no comment, type 0 and depth 15. The sizes go high byte first: a width of 768 is
  // stored as 3, 0.
  std::vector<uint8_t> file = {'P',
                               'I',
                               'C',
                               0x1A,
                               0,
                               0,
                               0,
                               0,
                               15,
                               uint8_t(width >> 8),
                               uint8_t(width),
                               uint8_t(height >> 8),
                               uint8_t(height)};
  for (const uint8_t byte : stream) file.push_back(byte);
  return file;
}

TEST(PicApi, SizesAndLimits) {
  // The largest header the fields allow: its size is given (in 64 bits;
  // where size_t has 32, sizes of 4 GiB or more do not fit it), and decoding
  // a few rows of it costs only what those rows need.
  const auto huge = bare_header(65535, 65535, {0x00, 0x00});
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, huge.data(), huge.size());
  for (const int format : {TAVLO_PIC_FMT_GRB555, TAVLO_PIC_FMT_RGBA8}) {
    size_t size = 0;
    // The 64-bit factor comes first so that the product cannot overflow an int: 65535 * 65535 * 4
    // is 17179344900 and times 2 is 8589672450, both beyond 32 bits.
    const uint64_t bytes = uint64_t{65535} * 65535 * (format == TAVLO_PIC_FMT_RGBA8 ? 4 : 2);
    const bool fits = bytes <= SIZE_MAX;
    EXPECT_EQ(tavlo_pic_decoded_size(ctx, format, &size), fits ? 0 : TAVLO_PIC_ESIZE) << format;
    if (fits) {
      EXPECT_EQ(uint64_t{size}, bytes);
    }
  }
  ASSERT_EQ(tavlo_pic_decode_start(ctx, TAVLO_PIC_FMT_RGB555), 0);
  // One row of 131070 bytes is all the caller provides; the two bytes of stream run out in it, so
  // the answer is a read error and not a size error.
  std::vector<uint8_t> row(65535 * 2);
  EXPECT_EQ(tavlo_pic_decode_row(ctx, row.data(), row.size()), TAVLO_PIC_EREAD);
  tavlo_pic_free(ctx);

  // Zero means no limit, and a limit is inclusive: 768 lets a width of 768 pass and 767 refuses
  // it. By pixels, 768 * 512 = 393216 just passes and 1000 does not.
  const struct {
    uint32_t width, height;
    uint64_t pixels;
    int status;
  } limits[] = {{768, 0, 0, 0},
                {767, 0, 0, TAVLO_PIC_ESIZE},
                {0, 511, 0, TAVLO_PIC_ESIZE},
                {0, 0, 768 * 512, 0},
                {0, 0, 1000, TAVLO_PIC_ESIZE}};
  const auto file = bare_header(768, 512, {});
  for (const auto& l : limits) {
    ctx = tavlo_pic_new();
    tavlo_pic_set_buffer(ctx, file.data(), file.size());
    ASSERT_EQ(tavlo_pic_set_limits(ctx, l.width, l.height, l.pixels), 0);
    tavlo_pic_info info;
    EXPECT_EQ(tavlo_pic_get_info(ctx, &info), l.status) << l.width << " " << l.height;
    tavlo_pic_free(ctx);
  }

  // The header that would wrap a 32-bit size: refused there, whole elsewhere.
  const auto wrapping = bare_header(65535, 21846, {});
  ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, wrapping.data(), wrapping.size());
  size_t size = 0;
  // 65535 * 21846 * 3 is 4295032830, which in 32 bits wraps to 65534.
  const int status = tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, &size);
  if (sizeof(size_t) < 8) {
    EXPECT_EQ(status, TAVLO_PIC_ESIZE) << "32-bit size_t";
    // A buffer of exactly the wrapped size: a check made on the wrapped number would accept it, so
    // the picture itself has to be refused.
    std::vector<uint8_t> small(65534);
    EXPECT_EQ(tavlo_pic_decode(ctx, small.data(), small.size(), TAVLO_PIC_FMT_RGB8),
              TAVLO_PIC_ESIZE);
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, size_t{65535} * 21846 * 3);
  }
  tavlo_pic_free(ctx);

  for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}}) {
    const auto empty = bare_header(static_cast<uint16_t>(width), static_cast<uint16_t>(height), {});
    EXPECT_EQ(decode(empty, TAVLO_PIC_FMT_RGB8).status, TAVLO_PIC_EEMPTY);
  }
}

TEST(PicApi, TwoPicturesAtOnceInTwoThreads) {
  const auto a = pic_encoder::encode_picture(test_pictures::busy(300, 200), {});
  const auto b = pic_encoder::encode_picture(test_pictures::stripes(400, 300), {.depth = 16});
  const std::vector<uint8_t> expected_a = decode(a.bytes, TAVLO_PIC_FMT_RGB8).pixels;
  const std::vector<uint8_t> expected_b = decode(b.bytes, TAVLO_PIC_FMT_RGB8).pixels;
  // Each thread writes its own flag and the test reads them after both joins, so no lock is
  // needed. A flag that has turned false stays false through &=.
  bool same_a = true, same_b = true;
  std::thread first([&] {
    for (int i = 0; i < 20; ++i) same_a &= decode(a.bytes, TAVLO_PIC_FMT_RGB8).pixels == expected_a;
  });
  std::thread second([&] {
    for (int i = 0; i < 20; ++i) same_b &= decode(b.bytes, TAVLO_PIC_FMT_RGB8).pixels == expected_b;
  });
  first.join();
  second.join();
  EXPECT_TRUE(same_a);
  EXPECT_TRUE(same_b);
  // The references came from the same decoder, so they are checked against the encoder's colours;
  // otherwise both threads could agree on a wrong picture.
  EXPECT_EQ(expected_a, rgb8_of(a.colours));
  EXPECT_EQ(expected_b, rgb8_of(b.colours));
}

}  // namespace
