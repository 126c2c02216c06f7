// Reads a PIC file the way the viewer does, on the same mirrored cache and
// stream state the encoder plans with. The encoding tool checks every file
// it writes with it before keeping it.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "encoder/pic_writer.h"

namespace pic_encoder {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DecodedPicture {
  // The header as read; the palette holds the colours the viewer takes
  // from it (15-bit), at most 256.
  HeaderFields header;
  std::vector<uint16_t> colours;  // 15-bit colours, line after line
};

// Throws ReadError where the viewer would stop ("no PIC file", "size over",
// "file read error") and for colour forms this reader does not model.
DecodedPicture read_pic(std::span<const uint8_t> file);

}  // namespace pic_encoder
