/*
 * Tracks where a PIC pixel stream stands and what it has drawn so far. advance must select a pixel
 * before run_pixel or colour_pixel fills it. Chain steps only record codes; colours move down when
 * advance finishes a line, so a chain carries whatever colour its pixel ends up with.
 */
#include "encoder/picture_model.h"

#include <stdexcept>

namespace pic_encoder {

PictureModel::PictureModel(int width, int height)
    : width_(width),
      height_(height),
      cells_(std::size_t(width) * std::size_t(height)),
      codes_(cells_.size()) {}

// x_ starts at -1, so the first call lands on pixel 0.
bool PictureModel::advance() {
  if (y_ >= height_) return false;
  if (++x_ < width_) return true;
  propagate(y_);
  if (++y_ >= height_) return false;
  x_ = 0;
  return true;
}

void PictureModel::propagate(int line) {
  if (line + 1 >= height_) return;
  for (int x = 0; x < width_; ++x) {
    const int code = codes_[index(x, line)];
    if (code == 0) continue;
    // Two chains that OR their codes into one nibble can make 6 or 7, which
    // the viewer's own handling decides; nothing here writes such codes.
    if (code > 5) throw std::logic_error("a chain code above 5");
    // Codes are step + 3, which leaves 0 for no chain: code 5 at x = 10 targets 12.
    const int target = x + code - 3;
    // Bit 0 keeps a chained black cell (value 1) distinct from an empty one, which run_colour
    // tests for.
    if (target >= 0 && target < width_)
      cells_[index(target, line + 1)] = cells_[index(x, line)] | 1;
  }
}

uint16_t PictureModel::run_colour() const {
  const uint16_t held = cells_[index(x_, y_)];
  return static_cast<uint16_t>((held != 0 ? held & ~1u : cur_) >> 1);
}

void PictureModel::run_pixel() {
  cur_ = static_cast<uint16_t>(run_colour() << 1);
  cell() = cur_;
}

void PictureModel::colour_pixel(uint16_t colour) {
  cur_ = static_cast<uint16_t>((colour & 0x7FFF) << 1);
  cell() = cur_;
}

void PictureModel::begin_chain() {
  chain_x_ = x_;
  chain_y_ = y_;
  chain_writing_ = true;
}

bool PictureModel::chain_step(int step) {
  if (step < -2 || step > 2) throw std::invalid_argument("a chain step is -2..+2");
  const int next = chain_x_ + step;
  if (next < 0 || next >= width_) return false;
  if (chain_writing_) {
    if (chain_y_ + 1 >= height_) {
      chain_writing_ = false;
    } else {
      codes_[index(chain_x_, chain_y_)] |= static_cast<uint8_t>(step + 3);
      ++chain_y_;
    }
  }
  // The position moves even when nothing is stored, so the width check still ends the chain
  // correctly.
  chain_x_ = next;
  return true;
}

std::vector<uint16_t> PictureModel::colours() const {
  std::vector<uint16_t> out(cells_.size());
  for (std::size_t i = 0; i < cells_.size(); ++i) out[i] = static_cast<uint16_t>(cells_[i] >> 1);
  return out;
}

}  // namespace pic_encoder
