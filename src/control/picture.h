// The picture read last, as the viewer uses it: the header's facts within
// the viewer's limits (768 pixels wide, 512 lines shown), the author message
// buffer, the magnification on each axis and the left margin. The decoding
// itself is the decoder library's; the viewer holds one decoder for the run.
#pragma once

#include <cstdint>

#include "control/fatal_stop.h"
#include "control/options.h"
#include "pic/decode_loop.h"
#include "platform/files.h"

namespace tavlo {

using pic::FlagNot15Bit;
using pic::FlagPadBit;
using pic::FlagPalette;
using pic::FlagTyped;
using pic::PixelWord;

constexpr int max_picture_width = 768;
constexpr int max_picture_lines = 512;

struct PictureInfo {
  uint16_t type = 0;  // high byte the mode, low byte the ID
  uint8_t bits = 0;   // colour depth
  uint16_t width = 0;
  uint16_t height = 0;         // cut to 512
  uint8_t component_bits = 0;  // bits / 3
  uint8_t flags = 0;
  int16_t left_margin = -1;  // -1: centred by program flow
};

extern PictureInfo picture_info;
extern PixelWord PicturePalette[256];
// Program start: PictureInfo, the picture palette and both ratios as new.
void reset_picture_info();

struct MessageBuffer {
  uint8_t bytes[256] = {};
  uint16_t write_position = 0;
};
extern MessageBuffer message_buffer;
void reset_message_buffer();  // emptied: write position at the start, first byte 0

// The ratios in use for the picture read last.
extern ScaleRatio x_scale;
extern ScaleRatio y_scale;

extern pic::Decoder picture_decoder;
// Start-up: the decoder's line ring for the widest picture; false when
// memory is short.
bool reserve_picture_decoder();
void release_picture_decoder();
// The open file as the decoder's input, from its first byte, with a fresh
// colour cache.
void set_picture_file(platform::FileHandle handle);
// What the viewer prints when a file stops the run: "file read error", "no
// PIC file", "size over", "Not enough memory".
const char* decoder_stop_message(pic::Error error);

void read_header(bool keep_comment);
uint16_t apply_mm_comment(uint16_t comment_start);
void reduce_ratio(ScaleRatio& ratio);

// The decoded picture line y (one of the last eight).
inline const PixelWord* picture_line(int y) { return pic::ring_line(picture_decoder, y); }

// Decodes the picture read last through a pass (decode_loop.h): 0 when every
// line was decoded, 1 when the pass stopped it. A bad stream ends the run.
template <class Pass>
int decode_picture_with(Pass& pass) {
  pic::Decoder& d = picture_decoder;
  if (pic::start_decoding(d, picture_info.height, true) != pic::Error::none)
    fatal_stop("Not enough memory");
  switch (pic::decode_lines(d, pass, d.lines)) {
    case pic::Progress::stopped:
      return 1;
    case pic::Progress::failed:
      fatal_stop(decoder_stop_message(d.error));
    default:
      return 0;
  }
}

}  // namespace tavlo
