// A palette for a picture: its own colours when it has few enough, else a
// median cut of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pic_encoder {

// At most `size` 15-bit colours for these pixel colours (15-bit).
std::vector<uint16_t> build_palette(const std::vector<uint16_t>& colours, std::size_t size);

// The entry closest to the colour (squared distance of the 5-bit
// intensities); the first of equally close ones.
std::size_t nearest_entry(const std::vector<uint16_t>& palette, uint16_t colour);

}  // namespace pic_encoder
