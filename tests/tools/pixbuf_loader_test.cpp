// The gdk-pixbuf loader module, through a loaders cache naming the module in
// the build tree: each example opens with the decoder library's own pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/test_support.h"
#include "tavlo/pic.h"

namespace {

namespace fs = std::filesystem;

struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

std::vector<uint8_t> library_rgb(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<tavlo_pic, PicFree> ctx(tavlo_pic_new());
  std::size_t size = 0;
  tavlo_pic_set_buffer(ctx.get(), bytes.data(), bytes.size());
  EXPECT_EQ(tavlo_pic_decoded_size(ctx.get(), TAVLO_PIC_FMT_RGB8, &size), 0);
  std::vector<uint8_t> out(size);
  EXPECT_EQ(tavlo_pic_decode(ctx.get(), out.data(), out.size(), TAVLO_PIC_FMT_RGB8), 0);
  return out;
}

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

class PixbufLoader : public ::testing::Test {
 protected:
  // Read when gdk-pixbuf first loads its modules in this process, and when
  // it first asks the MIME database what a file holds.
  static void SetUpTestSuite() {
    setenv("GDK_PIXBUF_MODULE_FILE", TAVLO_PIXBUF_CACHE, 1);
    setenv("XDG_DATA_DIRS", TAVLO_MIME_DATA ":/usr/local/share:/usr/share", 1);
  }
};

TEST_F(PixbufLoader, OpensEachExampleWithTheLibrarysPixels) {
  test_support::TempDir dir;
  for (const auto& entry : fs::directory_iterator(fs::path(TAVLO_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".pic") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> bytes = test_support::read_file(entry.path());
    // By its first bytes: under a name that says nothing.
    const fs::path renamed = dir.write("picture.dat", bytes);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(renamed.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    EXPECT_EQ(packed(pixbuf), library_rgb(bytes));
    g_object_unref(pixbuf);

    // As programs feed a loader: in small pieces.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-tavlo-pic", &error);
    ASSERT_NE(loader, nullptr) << (error ? error->message : "");
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
      ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data() + at,
                                          std::min<std::size_t>(1000, bytes.size() - at), &error));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << (error ? error->message : "");
    EXPECT_EQ(packed(gdk_pixbuf_loader_get_pixbuf(loader)), library_rgb(bytes));
    g_object_unref(loader);
  }
}

TEST_F(PixbufLoader, ABadFileIsAnErrorNamingTheProblem) {
  const std::vector<uint8_t> hills =
      test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples/hills.pic");
  const struct {
    std::size_t length;
    const char* message;
  } cases[] = {{hills.size() / 2, "PIC picture: the data ends early"},
               {3, "PIC picture: the data ends early"}};
  for (const auto& c : cases) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-tavlo-pic", &error);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, hills.data(), c.length, &error));
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, c.message);
    g_error_free(error);
    g_object_unref(loader);
  }
}

}  // namespace
