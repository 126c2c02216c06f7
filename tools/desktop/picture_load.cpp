/*
 * Turns the bytes of a PIC file into rows of red, green and blue at whatever size a desktop plugin
 * wants. open_picture comes first: it makes the decoder context, reads the header and works out
 * the shape with square pixels. decode_into then pulls stored rows one by one from that same
 * context through a resampler, which writes into the caller's target. Decoder codes and failed
 * allocations both end as false with a text.
 */
#include "desktop/picture_load.h"

#include <algorithm>
#include <new>
#include <vector>

#include "convert/convert_job.h"
#include "convert/resample.h"

namespace desktop {

namespace {

std::string error_text(int code) {
  switch (code) {
    case TAVLO_PIC_EMAGIC:
      return "not a PIC file";
    case TAVLO_PIC_EREAD:
      return "the file ends before the picture";
    case TAVLO_PIC_ENOMEM:
      return "not enough memory";
  }
  return tavlo_pic_strerror(code);
}

}  // namespace

bool check_shape(Shape shape, std::string& error) {
  return convert::within_size_limit(shape.width, shape.height, error);
}

bool open_picture(const uint8_t* data, std::size_t size, Picture& picture, std::string& error) {
  picture.ctx.reset(tavlo_pic_new());
  if (!picture.ctx) {
    error = error_text(TAVLO_PIC_ENOMEM);
    return false;
  }
  int e = tavlo_pic_set_buffer(picture.ctx.get(), data, size);
  if (e == 0) e = tavlo_pic_get_info(picture.ctx.get(), &picture.info);
  if (e != 0) {
    error = error_text(e);
    return false;
  }
  const tavlo_pic_info& info = picture.info;
  // The stored size is checked before the pixel aspect widens it: that is
  // the size the decoder works through.
  if (!check_shape({info.width, info.height}, error)) return false;
  if (info.width == 0 || info.height == 0) {
    error = error_text(TAVLO_PIC_EEMPTY);
    return false;
  }
  const convert::Size shape =
      convert::square_size({info.width, info.height}, info.aspect_x, info.aspect_y, 0);
  picture.shape = {static_cast<uint32_t>(shape.width), static_cast<uint32_t>(shape.height)};
  return true;
}

bool decode_into(Picture& picture, Shape shape, const std::function<Target()>& make_target,
                 const std::function<void(uint32_t rows_done)>& rows_written, std::string& error) {
  try {
    const Shape stored{picture.info.width, picture.info.height};
    // The target is made when its first row is whole.
    Target target;
    convert::Resampler scaler({stored.width, stored.height}, {shape.width, shape.height},
                              [&](std::size_t y) {
                                // make_target runs only while pixels is null, so once it succeeds
                                // the same target serves every later row. A null target becomes
                                // bad_alloc, which the handler below reports as lack of memory.
                                if (!target.pixels && !(target = make_target()).pixels)
                                  throw std::bad_alloc();
                                return target.pixels + y * target.stride;
                              });
    std::vector<uint8_t> row(std::size_t{stored.width} * 3);
    int e = tavlo_pic_decode_start(picture.ctx.get(), TAVLO_PIC_FMT_RGB8);
    for (uint32_t y = 0; e == 0 && y < stored.height; ++y) {
      e = tavlo_pic_decode_row(picture.ctx.get(), row.data(), row.size());
      if (e != 0) break;
      // When a picture shrinks, several stored rows can pass before an output row is finished, so
      // the count is compared before and after. The callback gets the new total, not the increase.
      const std::size_t before = scaler.rows_done();
      scaler.add_row(row.data());
      if (scaler.rows_done() != before) rows_written(static_cast<uint32_t>(scaler.rows_done()));
    }
    if (e == 0) return true;
    error = error_text(e);
  } catch (const std::bad_alloc&) {
    error = error_text(TAVLO_PIC_ENOMEM);
  }
  return false;
}

}  // namespace desktop
