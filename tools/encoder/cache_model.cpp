/*
 * Keeps the slots' order in two arrays of links, so a use relinks one slot or moves the head, and
 * a colour stays in its slot until insert overwrites it.
 */
#include "encoder/cache_model.h"

namespace pic_encoder {

CacheModel::CacheModel() {
  for (unsigned i = 0; i < 128; ++i) {
    next_[i] = static_cast<uint8_t>((i + 1) & 127);
    prev_[i] = static_cast<uint8_t>((i - 1) & 127);
  }
}

void CacheModel::insert(uint16_t colour) {
  head_ = next_[head_];
  colour_[head_] = colour;
}

uint16_t CacheModel::hit(unsigned slot) {
  slot &= 127;
  if (slot != head_) {
    next_[prev_[slot]] = next_[slot];
    prev_[next_[slot]] = prev_[slot];
    // Read after the unlinking: with head 0 and slot 1, next_[0] has just become 2, and the old
    // value would link slot 1 to itself.
    const uint8_t after = next_[head_];
    prev_[after] = static_cast<uint8_t>(slot);
    next_[slot] = after;
    next_[head_] = static_cast<uint8_t>(slot);
    prev_[slot] = static_cast<uint8_t>(head_);
    head_ = slot;
  }
  return colour_[slot];
}

int CacheModel::find(uint16_t colour) const {
  // The head first: a hit on it leaves the order as it is.
  if (colour_[head_] == colour) return static_cast<int>(head_);
  for (unsigned i = 0; i < 128; ++i)
    if (colour_[i] == colour) return static_cast<int>(i);
  return -1;
}

}  // namespace pic_encoder
