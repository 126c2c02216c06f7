// The pixel stream decoder: runs, the 128-colour cache and chains, decoded
// into the line ring and the chain map.
#pragma once

#include <cstdint>

#include "pic/header.h"

namespace tavlo {

// Eight lines of 768 PixelWords; picture line y lives in ring line y mod 8.
constexpr int ring_lines = 8;
constexpr int ring_width = 768;
struct LineRing {
  PixelWord* words = nullptr;  // 6144 words, held for the run
};
extern LineRing line_ring;
bool allocate_line_ring();  // false when memory is short
void release_line_ring();
void clear_line_ring();
inline PixelWord* ring_line(int y) { return line_ring.words + (y & 7) * ring_width; }

// One 4-bit chain code per picture pixel, a row of ceil(width / 4) words per line.
struct ChainMap {
  uint16_t* words = nullptr;
  uint16_t row_words = 0;
  uint16_t rows = 0;
  uint32_t current_row = 0;  // the row of the line being decoded
};
extern ChainMap chain_map;
bool allocate_chain_map();  // sized by picture_info; false when memory is short
void release_chain_map();

// Carries the chained pixels of the completed line into the next ring line
// (clearing it first) and moves the chain map on by one row. Shared by line
// emission and the pre-load pass.
void propagate_chains(int line);

struct ColourCacheEntry {
  uint16_t colour = 0;
  uint16_t prev = 0;
  uint16_t next = 0;
};
struct ColourCache {
  ColourCacheEntry slots[128];
  uint16_t head = 0;
};
extern ColourCache colour_cache;

void reset_colour_cache();
PixelWord read_colour();
PixelWord cache_insert(uint16_t colour);
PixelWord cache_hit(uint16_t slot);
void record_chain(int x, int y);

// 0: decoded to the last line; 1: a key other than ESC stopped it.
int decode_picture();

}  // namespace tavlo
