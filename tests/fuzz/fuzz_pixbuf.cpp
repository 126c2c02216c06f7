// Arbitrary bytes through the gdk-pixbuf loader's incremental path, as
// gdk-pixbuf drives it: begin, the file in pieces, stop. The input's first
// byte says how many of the next bytes are piece sizes (used in turn), the
// byte after them the size asked for (0: the picture's own, else a square
// of that many pixels); the rest is the file. Pictures over 2^19 pixels are
// passed over, to keep each run short.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tavlo/pic.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

struct Asked {
  int size = 0;
};

void size_asked(int* width, int* height, gpointer user) {
  const int size = static_cast<Asked*>(user)->size;
  if (size != 0) *width = *height = size;
}

void prepared(GdkPixbuf*, GdkPixbufAnimation*, gpointer) {}

// Every area update lies within the pixbuf.
void updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > gdk_pixbuf_get_width(pixbuf) ||
      y + height > gdk_pixbuf_get_height(pixbuf))
    std::abort();
}

bool small_enough(const uint8_t* data, std::size_t size) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, data, size);
  tavlo_pic_info info;
  const bool small = tavlo_pic_get_info(ctx, &info) != TAVLO_PIC_OK ||
                     uint64_t{info.width} * info.height <= 1u << 19;
  tavlo_pic_free(ctx);
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t count = std::min<std::size_t>(data[0] % 16, size - 2);
  const uint8_t* pieces = data + 1;
  Asked asked{data[1 + count]};
  const uint8_t* file = data + 2 + count;
  const std::size_t length = size - 2 - count;
  if (!small_enough(file, length)) return 0;

  static GdkPixbufModule module = [] {
    GdkPixbufModule m{};
    fill_vtable(&m);
    return m;
  }();
  gpointer context = module.begin_load(size_asked, prepared, updated, &asked, nullptr);
  bool fed = true;
  for (std::size_t at = 0, i = 0; fed && at < length; ++i) {
    const std::size_t piece = count == 0 ? length : std::size_t{pieces[i % count]} + 1;
    const std::size_t n = std::min(piece, length - at);
    fed = module.load_increment(context, file + at, static_cast<guint>(n), nullptr);
    at += n;
  }
  GError* error = nullptr;
  if (!module.stop_load(context, &error) && !error) std::abort();  // a failure always says why
  if (error) g_error_free(error);
  return 0;
}
