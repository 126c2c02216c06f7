#include "desktop/picture_load.h"

#include <algorithm>
#include <new>
#include <vector>

#include "convert/convert_job.h"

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

// Resampling by area, a row at a time: old pixel j covers [j * to, (j + 1)
// * to) and new pixel i covers [i * from, (i + 1) * from) on one scale
// along each axis, so every weight is a whole number; the sums are divided
// once, by the old picture's pixel count, when a new row is complete.
class RowScaler {
 public:
  RowScaler(Shape from, Shape to_shape) : from_(from), to_(to_shape) {
    const std::size_t to = to_shape.width;
    first_.resize(to);
    for (std::size_t i = 0; i < to; ++i) {
      const uint64_t start = uint64_t{i} * from.width, end = start + from.width;
      first_[i] = static_cast<uint32_t>(start / to);
      for (uint64_t j = first_[i]; j * to < end; ++j)
        weights_.push_back(std::min<uint64_t>((j + 1) * to, end) -
                           std::max<uint64_t>(j * to, start));
      count_.push_back(static_cast<uint32_t>(weights_.size()));
    }
    across_.resize(to * 3);
    sums_.assign(to * 3, 0);
  }

  uint32_t rows_done() const { return next_; }

  // Whether the next old row completes a new one.
  bool completes_a_row() const {
    return next_ < to_.height &&
           (uint64_t{next_} + 1) * from_.height <= (uint64_t{row_} + 1) * to_.height;
  }

  // The old picture's next row, 3 bytes a pixel; new rows go to the target.
  void add(const uint8_t* rgb, const Target& target) {
    const std::size_t to = to_.width;
    for (std::size_t i = 0, k = 0; i < to; ++i) {
      uint64_t sum[3] = {0, 0, 0};
      for (const uint8_t* p = rgb + std::size_t{first_[i]} * 3; k < count_[i]; ++k, p += 3)
        for (int c = 0; c < 3; ++c) sum[c] += weights_[k] * p[c];
      std::copy_n(sum, 3, &across_[i * 3]);
    }
    const uint64_t rows = to_.height, top = uint64_t{row_} * rows, bottom = top + rows;
    ++row_;
    for (; next_ < rows; ++next_) {
      const uint64_t start = uint64_t{next_} * from_.height, end = start + from_.height;
      const uint64_t weight = std::min(end, bottom) - std::max(start, top);
      for (std::size_t k = 0; k < sums_.size(); ++k) sums_[k] += weight * across_[k];
      if (end > bottom) break;  // the new row goes on into the next old row
      write_row(target);
    }
  }

 private:
  void write_row(const Target& target) {
    const uint64_t total = uint64_t{from_.width} * from_.height;
    uint8_t* out = target.pixels + next_ * target.stride;
    for (std::size_t k = 0; k < sums_.size(); ++k) {
      out[k] = static_cast<uint8_t>((sums_[k] + total / 2) / total);
      sums_[k] = 0;
    }
  }

  Shape from_;
  Shape to_;
  std::vector<uint32_t> first_;    // each new pixel's first old pixel
  std::vector<uint32_t> count_;    // where each new pixel's weights end
  std::vector<uint64_t> weights_;  // the weights of every new pixel, in turn
  std::vector<uint64_t> across_;   // the old row resampled across
  std::vector<uint64_t> sums_;     // the new row being filled
  uint32_t row_ = 0;               // old rows added
  uint32_t next_ = 0;              // new rows written
};

}  // namespace

Shape square_shape(Shape stored, uint32_t aspect_x, uint32_t aspect_y) {
  const uint64_t width =
      (uint64_t{stored.width} * aspect_x * 2 + aspect_y) / (uint64_t{aspect_y} * 2);
  return {static_cast<uint32_t>(std::max<uint64_t>(width, 1)), stored.height};
}

bool check_shape(Shape shape, std::string& error) {
  if (uint64_t{shape.width} * shape.height <= convert::max_pixels) return true;
  error = std::to_string(shape.width) + " x " + std::to_string(shape.height) +
          " is over the size limit";
  return false;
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
  picture.shape = square_shape({info.width, info.height}, info.aspect_x, info.aspect_y);
  return true;
}

bool decode_into(Picture& picture, Shape shape, const std::function<Target()>& make_target,
                 const std::function<void(uint32_t rows_done)>& rows_written, std::string& error) {
  try {
    const Shape stored{picture.info.width, picture.info.height};
    RowScaler scaler(stored, shape);
    Target target;
    std::vector<uint8_t> row(std::size_t{stored.width} * 3);
    int e = tavlo_pic_decode_start(picture.ctx.get(), TAVLO_PIC_FMT_RGB8);
    for (uint32_t y = 0; e == 0 && y < stored.height; ++y) {
      e = tavlo_pic_decode_row(picture.ctx.get(), row.data(), row.size());
      if (e != 0) break;
      if (!target.pixels && scaler.completes_a_row()) {
        target = make_target();
        if (!target.pixels) {
          e = TAVLO_PIC_ENOMEM;
          break;
        }
      }
      const uint32_t before = scaler.rows_done();
      scaler.add(row.data(), target);
      if (scaler.rows_done() != before) rows_written(scaler.rows_done());
    }
    if (e == 0) return true;
    error = error_text(e);
  } catch (const std::bad_alloc&) {
    error = error_text(TAVLO_PIC_ENOMEM);
  }
  return false;
}

}  // namespace desktop
