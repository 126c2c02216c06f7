// What the desktop plugins (the gdk-pixbuf loader, the Qt image plugin) share:
// a picture opened from the bytes of its file, its shape on screen, and its
// decoding into a picture of any size, row by row, so that a thumbnail costs
// its own size and never the size a header claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tavlo/pic.h"

namespace desktop {

struct Shape {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

struct Picture {
  std::unique_ptr<tavlo_pic, PicFree> ctx;
  tavlo_pic_info info{};
  Shape shape;  // with square pixels, by the picture's pixel aspect
};

// Reads the header of the file's bytes (which must outlive the picture).
// False with the error's text for a file that is not one, or a picture over
// the size limit.
bool open_picture(const uint8_t* data, std::size_t size, Picture& picture, std::string& error);

// False with the error's text for a shape over the size limit (a caller may
// ask for any size).
bool check_shape(Shape shape, std::string& error);

// Where a picture is decoded to: rows of 3 bytes a pixel (red, green, blue),
// already cleared (black). Null pixels: there was no memory for it.
struct Target {
  uint8_t* pixels = nullptr;
  std::size_t stride = 0;  // bytes from one row to the next
};

// Decodes the picture resampled by area to the shape, into the target that
// make_target gives when the first row is complete: a file that fails
// before then costs no picture's memory, however large its header says it
// is. Each row is written once complete; rows_written is told how many
// rows, from the top, are done. Rows an error stopped short of stay as they
// were (cleared). False with the error's text.
bool decode_into(Picture& picture, Shape shape, const std::function<Target()>& make_target,
                 const std::function<void(uint32_t rows_done)>& rows_written, std::string& error);

}  // namespace desktop
