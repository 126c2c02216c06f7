// Whole pictures to PIC files. The encoder plans the pixel stream against a
// mirror of the viewer's decoder (its cache, its run rule, its chains), so
// that the viewer decodes exactly the colours planned: every channel cut to
// 5 bits, or the palette's colours.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/image.h"
#include "encoder/pic_writer.h"

namespace pic_encoder {

// The largest picture the viewer takes.
constexpr int max_width = 768;
constexpr int max_height = 512;

struct EncodeOptions {
  std::string comment = {};
  uint8_t mode = 0;            // the type word's high byte
  uint8_t id = 0;              // its low byte; 15 adds the extended header
  uint16_t depth = 15;         // 1 to 8: a palette (type 0 or ID 15); 15 to 24: direct colour
  uint16_t position_x = 0;     // ID 15: the picture's screen column
  uint8_t component_bits = 5;  // ID 15 palettes: bits per palette component
};

// What cannot be encoded, in words for the user.
struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct EncodedPicture {
  std::vector<uint8_t> bytes;     // the PIC file
  HeaderFields header;            // the header written, palette included
  std::vector<uint16_t> colours;  // what the viewer decodes: 15-bit, line after line
};

EncodedPicture encode_picture(const Image& image, const EncodeOptions& options);

}  // namespace pic_encoder
