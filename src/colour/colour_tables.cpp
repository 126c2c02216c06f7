// The two colour tables of a picture set. Each is one 64 KiB block of 32768
// words indexed directly by a 15-bit colour, so a pixel costs one table read.
#include "colour/colour_tables.h"

#include "platform/memory.h"

namespace tavlo {

uint16_t* ColourLookup = nullptr;
uint16_t* ColourMarks = nullptr;

namespace {

bool allocate_table(uint16_t*& table) {
  platform::release_block(table);
  table = static_cast<uint16_t*>(platform::allocate_block(colour_count * sizeof(uint16_t)));
  return table != nullptr;
}

void release_table(uint16_t*& table) {
  platform::release_block(table);
  table = nullptr;
}

}  // namespace

bool allocate_colour_lookup() { return allocate_table(ColourLookup); }
bool allocate_colour_marks() { return allocate_table(ColourMarks); }

void release_colour_tables() {
  release_table(ColourLookup);
  release_table(ColourMarks);
}

void fill_colour_lookup(uint16_t value) {
  for (int c = 0; c < colour_count; ++c) ColourLookup[c] = value;
}

void set_identity_marks() {
  for (int c = 0; c < colour_count; ++c) ColourMarks[c] = static_cast<uint16_t>(c);
}

}  // namespace tavlo
