// The PIC header and comment: PictureInfo, the picture's own palette, the
// author message, and the choice of the magnification and the left margin.
#pragma once

#include <cstdint>

#include "control/options.h"

namespace tavlo {

using PixelWord = uint16_t;  // a 15-bit colour shifted left by one; bit 0 the chain marker

struct PictureInfo {
  uint16_t type = 0;  // high byte the mode, low byte the ID
  uint8_t bits = 0;   // colour depth
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t component_bits = 0;  // bits / 3
  uint8_t flags = 0;
  int16_t left_margin = -1;  // -1: centred by program flow
};

constexpr uint8_t FlagPalette = 1;
constexpr uint8_t FlagNot15Bit = 2;
constexpr uint8_t FlagPadBit = 4;
constexpr uint8_t FlagTyped = 8;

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

void read_header(bool keep_comment);
void read_extended_header();
uint16_t apply_mm_comment(uint16_t comment_start);
void reduce_ratio(ScaleRatio& ratio);

}  // namespace tavlo
