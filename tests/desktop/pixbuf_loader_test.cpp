// The gdk-pixbuf loader module in this process, through the build tree's
// loaders cache and MIME database: each example opens with the decoder
// library's pixels (square pixels by its aspect), a size asked for is what
// the loader decodes to, and a bad file is an error that says what
// happened, with the rows that decoded shown and the rest black.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "desktop/desktop_support.h"
#include "support/test_support.h"
#include "tavlo/pic.h"

namespace {

namespace fs = std::filesystem;

// The pixbuf's pixels without row padding.
std::vector<uint8_t> packed(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y)
    out.insert(out.end(), pixels + y * stride, pixels + y * stride + width * 3);
  return out;
}

// Rows the area updates covered, top to bottom without gaps.
void count_rows(GdkPixbufLoader*, int x, int y, int width, int height, gpointer rows) {
  int& done = *static_cast<int*>(rows);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, done);
  EXPECT_GT(width, 0);
  done += height;
}

class PixbufLoader : public ::testing::Test {
 protected:
  // Read when gdk-pixbuf first loads its modules in this process, and when
  // it first asks the MIME database what a file holds.
  static void SetUpTestSuite() {
    setenv("GDK_PIXBUF_MODULE_FILE", TAVLO_PIXBUF_CACHE, 1);
    setenv("XDG_DATA_DIRS", TAVLO_MIME_DATA ":/usr/share", 1);
  }
};

TEST_F(PixbufLoader, OpensEachExampleWithTheLibrarysPixelsBySizeAskedFor) {
  test_support::TempDir dir;
  for (const auto& example : desktop_test::examples()) {
    SCOPED_TRACE(example.name);
    const convert::RgbImage want = desktop_test::expected(example.bytes, 0);
    // By its first bytes: under a name that says nothing.
    const fs::path renamed = dir.write("picture.dat", example.bytes);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(renamed.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    EXPECT_EQ(std::size_t(gdk_pixbuf_get_width(pixbuf)), want.width);
    EXPECT_EQ(std::size_t(gdk_pixbuf_get_height(pixbuf)), want.height);
    EXPECT_TRUE(packed(pixbuf) == want.rgb);
    g_object_unref(pixbuf);

    // A thumbnail's size, decoded to at once: the pixels resampled by area.
    pixbuf = gdk_pixbuf_new_from_file_at_size(renamed.c_str(), 100, 100, &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const convert::RgbImage fitted = desktop_test::expected(example.bytes, 100);
    EXPECT_NEAR(width, double(fitted.width), 1.0);
    EXPECT_NEAR(height, double(fitted.height), 1.0);
    EXPECT_TRUE(
        packed(pixbuf) ==
        desktop_test::expected_at(example.bytes, std::size_t(width), std::size_t(height)).rgb);
    g_object_unref(pixbuf);

    // As programs feed a loader: in small pieces.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-tavlo-pic", &error);
    ASSERT_NE(loader, nullptr) << (error ? error->message : "");
    int rows = 0;
    g_signal_connect(loader, "area-updated", G_CALLBACK(count_rows), &rows);
    for (std::size_t at = 0; at < example.bytes.size(); at += 1000)
      ASSERT_TRUE(gdk_pixbuf_loader_write(loader, example.bytes.data() + at,
                                          std::min<std::size_t>(1000, example.bytes.size() - at),
                                          &error));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << (error ? error->message : "");
    EXPECT_TRUE(packed(gdk_pixbuf_loader_get_pixbuf(loader)) == want.rgb);
    EXPECT_EQ(std::size_t(rows), want.height);
    g_object_unref(loader);
  }
}

// How many rows the library decodes of these bytes before an error.
uint32_t library_rows(const std::vector<uint8_t>& bytes) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, bytes.data(), bytes.size());
  tavlo_pic_info info{};
  uint32_t rows = 0;
  if (tavlo_pic_get_info(ctx, &info) == 0 && tavlo_pic_decode_start(ctx, TAVLO_PIC_FMT_RGB8) == 0) {
    std::vector<uint8_t> row(std::size_t{info.width} * 3);
    while (rows < info.height && tavlo_pic_decode_row(ctx, row.data(), row.size()) == 0) ++rows;
  }
  tavlo_pic_free(ctx);
  return rows;
}

TEST_F(PixbufLoader, ABadFileIsAnErrorThatSaysWhatHappened) {
  const std::vector<uint8_t> fractal =
      test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples/fractal.pic");
  const std::vector<uint8_t> cut(fractal.begin(),
                                 fractal.begin() + std::ptrdiff_t(fractal.size() / 2));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
    bool rows;  // some rows decoded, so the program has a picture
  } cases[] = {
      {"half", cut, "the file ends before the picture", true},
      {"magic only", {'P', 'I', 'C'}, "the file ends before the picture", false},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PIC file", false},
      {"65535 x 65535", desktop_test::huge_header(), "65535 x 65535 is over the size limit", false},
      {"random", desktop_test::random_behind_pic(), "32976 x 22659 is over the size limit", false},
      {"random picture", desktop_test::random_picture(), "the file ends before the picture", false},
      // 2^26 pixels claimed by 28 bytes: not one row.
      {"8192 x 8192", desktop_test::big_header(), "the file ends before the picture", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-tavlo-pic", &error);
    ASSERT_NE(loader, nullptr);
    gdk_pixbuf_loader_set_size(loader, 128, 128);  // as thumbnailers ask
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, c.bytes.data(), c.bytes.size(), &error));
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, c.message);
    EXPECT_EQ(gdk_pixbuf_loader_get_pixbuf(loader) != nullptr, c.rows)
        << "never a picture of black";
    g_error_free(error);
    g_object_unref(loader);
  }

  // The rows that decoded are shown, the rest cleared.
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-tavlo-pic", &error);
  int rows = 0;
  g_signal_connect(loader, "area-updated", G_CALLBACK(count_rows), &rows);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, cut.data(), cut.size(), &error));
  EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(pixbuf, nullptr);
  const uint32_t decoded = library_rows(cut);
  ASSERT_GT(decoded, 0u);
  ASSERT_LT(decoded, uint32_t(gdk_pixbuf_get_height(pixbuf)));
  EXPECT_EQ(uint32_t(rows), decoded);
  const std::vector<uint8_t> shown = packed(pixbuf);
  const std::vector<uint8_t> whole = desktop_test::expected(fractal, 0).rgb;
  const std::size_t row_bytes = std::size_t(gdk_pixbuf_get_width(pixbuf)) * 3;
  ASSERT_EQ(shown.size(), whole.size());
  EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + std::ptrdiff_t(decoded * row_bytes),
                         whole.begin()));
  EXPECT_TRUE(std::all_of(shown.begin() + std::ptrdiff_t(decoded * row_bytes), shown.end(),
                          [](uint8_t v) { return v == 0; }));
  g_object_unref(loader);
}

}  // namespace
