// The bit reader: the open PIC file as one stream of bits, most significant
// bit of every byte first, read in 4096-byte chunks.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace tavlo {

struct BitReader {
  uint8_t buffer[4096];
  uint16_t current = 0;       // index of the byte bits are taken from
  uint16_t bytes_pending = 0; // bytes after the current one not yet started
  uint16_t bits_left = 0;     // 0..8 bits of the current byte not yet taken
  platform::FileHandle handle = platform::no_file;
};

extern BitReader bit_reader;

namespace bits {
void set_input(platform::FileHandle handle);
void reset();  // empty: the next bit wanted loads a fresh chunk
unsigned read_bit();
unsigned read_pair();
uint16_t read_bits(unsigned count);
uint32_t read_long_bits(unsigned count);
uint32_t read_length();
}  // namespace bits

}  // namespace tavlo
