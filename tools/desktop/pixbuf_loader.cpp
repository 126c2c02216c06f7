// A gdk-pixbuf loader module for PIC pictures, so programs built on
// gdk-pixbuf open them. The file is gathered as it comes, then decoded in
// one go at its end: the decoder reads from a buffer, and a PIC file is
// small beside its picture.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "convert/convert_job.h"
#include "tavlo/pic.h"

namespace {

struct Load {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray* bytes;
};

struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

gboolean fail(GError** error, int code) {
  g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "PIC picture: %s",
              tavlo_pic_strerror(code));
  return FALSE;
}

gboolean decode(const Load& load, GError** error) {
  std::unique_ptr<tavlo_pic, PicFree> ctx(tavlo_pic_new());
  if (!ctx) return fail(error, TAVLO_PIC_ENOMEM);
  tavlo_pic_info info{};
  int e = tavlo_pic_set_limits(ctx.get(), 0, 0, convert::max_pixels);
  if (e == 0) e = tavlo_pic_set_buffer(ctx.get(), load.bytes->data, load.bytes->len);
  if (e == 0) e = tavlo_pic_get_info(ctx.get(), &info);
  if (e == 0 && (info.width == 0 || info.height == 0)) e = TAVLO_PIC_EEMPTY;
  if (e != 0) return fail(error, e);
  int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
  if (load.size_func) {
    load.size_func(&width, &height, load.user_data);
    if (width == 0 || height == 0) return TRUE;  // the caller wanted the size only
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(info.width),
                                     static_cast<int>(info.height));
  if (!pixbuf) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "PIC picture: not enough memory for %u x %u", info.width, info.height);
    return FALSE;
  }
  if (load.prepared_func) load.prepared_func(pixbuf, nullptr, load.user_data);
  // Rows of a pixbuf may be padded: decoded one at a time into place.
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  e = tavlo_pic_decode_start(ctx.get(), TAVLO_PIC_FMT_RGB8);
  for (uint32_t y = 0; e == 0 && y < info.height; ++y)
    e = tavlo_pic_decode_row(ctx.get(), pixels + y * stride, std::size_t{info.width} * 3);
  if (e == 0 && load.updated_func)
    load.updated_func(pixbuf, 0, 0, static_cast<int>(info.width), static_cast<int>(info.height),
                      load.user_data);
  g_object_unref(pixbuf);  // the loader holds its own reference from prepared_func
  return e == 0 ? TRUE : fail(error, e);
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError**) {
  return new Load{size_func, prepared_func, updated_func, user_data, g_byte_array_new()};
}

gboolean load_increment(gpointer context, const guchar* data, guint size, GError**) {
  g_byte_array_append(static_cast<Load*>(context)->bytes, data, size);
  return TRUE;
}

gboolean stop_load(gpointer context, GError** error) {
  std::unique_ptr<Load> load(static_cast<Load*>(context));
  const gboolean done = decode(*load, error);
  g_byte_array_unref(load->bytes);
  return done;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = begin_load;
  module->stop_load = stop_load;
  module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  static GdkPixbufModulePattern signature[] = {
      {const_cast<gchar*>("PIC"), nullptr, 100},
      {nullptr, nullptr, 0},
  };
  static const gchar* mime_types[] = {"image/x-tavlo-pic", nullptr};
  static const gchar* extensions[] = {"pic", nullptr};
  info->name = const_cast<gchar*>("tavlo-pic");
  info->signature = signature;
  info->description = const_cast<gchar*>("PIC picture");
  info->mime_types = const_cast<gchar**>(mime_types);
  info->extensions = const_cast<gchar**>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("");
}

}  // extern "C"
