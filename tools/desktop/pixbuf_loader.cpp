// A gdk-pixbuf loader module for PIC pictures, so programs built on
// gdk-pixbuf open them. The file is gathered as it comes (a PIC file is
// small beside its picture), then decoded row by row at its end, straight
// into a pixbuf of the size the caller asked for: a thumbnail of a picture
// whose header claims millions of pixels costs the thumbnail's size.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

#include "desktop/picture_load.h"

namespace {

struct Load {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray* bytes;
};

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};

gboolean fail(GError** error, GdkPixbufError code, const std::string& text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
  return FALSE;
}

gboolean decode(const Load& load, GError** error) {
  desktop::Picture picture;
  std::string text;
  if (!desktop::open_picture(load.bytes->data, load.bytes->len, picture, text))
    return fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, text);
  int width = static_cast<int>(picture.shape.width),
      height = static_cast<int>(picture.shape.height);
  if (load.size_func) {
    load.size_func(&width, &height, load.user_data);
    if (width == 0 || height == 0) return TRUE;  // the caller wanted the size only
  }
  if (width < 0 || height < 0 ||
      !desktop::check_shape({static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, text))
    return fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, text);
  // Made with the first row, and handed over with it: a file that fails
  // before any gives the program no picture at all, never one of black, and
  // costs no picture's memory.
  std::unique_ptr<GdkPixbuf, PixbufUnref> pixbuf;
  const auto make_target = [&]() -> desktop::Target {
    pixbuf.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    if (!pixbuf) return {};
    // Cleared first: rows a decoding error does not reach show black, never
    // what the memory held.
    gdk_pixbuf_fill(pixbuf.get(), 0x000000ff);
    if (load.prepared_func) load.prepared_func(pixbuf.get(), nullptr, load.user_data);
    return {gdk_pixbuf_get_pixels(pixbuf.get()),
            static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()))};
  };
  uint32_t shown = 0;
  const auto rows_written = [&](uint32_t rows) {
    if (load.updated_func)
      load.updated_func(pixbuf.get(), 0, static_cast<int>(shown), width,
                        static_cast<int>(rows - shown), load.user_data);
    shown = rows;
  };
  const desktop::Shape shape{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!desktop::decode_into(picture, shape, make_target, rows_written, text))
    return fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, text);
  return TRUE;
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
