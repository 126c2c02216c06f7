// The viewer's 128-slot colour cache, mirrored so that the encoder knows
// which colours a stream may take from it and by which slot.
//
// The slots form one circular list ordered by last use: the head is the
// colour used last and the head's next the one used longest ago. A new
// colour replaces the head's next and becomes the head; a hit relinks its
// slot right after the head and makes it the head, so the one used longest
// ago stays next in line. The stream names a slot by its number.
#pragma once

#include <array>
#include <cstdint>

namespace pic_encoder {

class CacheModel {
 public:
  CacheModel();  // every slot black, slot i followed by i + 1, head 0

  void insert(uint16_t colour);
  uint16_t hit(unsigned slot);  // the slot's colour
  // A slot holding the colour, or -1.
  int find(uint16_t colour) const;

 private:
  std::array<uint16_t, 128> colour_{};
  std::array<uint8_t, 128> prev_{};
  std::array<uint8_t, 128> next_{};
  unsigned head_ = 0;
};

}  // namespace pic_encoder
