// Pictures drawn for the encoder's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/image.h"

namespace test_pictures {

// rgb(x, y) gives 0xRRGGBB.
pic_encoder::Image draw(int width, int height, const std::function<uint32_t(int, int)>& rgb);

// Each channel cut to 5 bits, green 14-10, red 9-5, blue 4-0: what the
// viewer shows of a direct-colour picture.
std::vector<uint16_t> truncated(const pic_encoder::Image& image);

// Many colours (noise), flat areas, black, and blocks whose edges chains follow.
pic_encoder::Image busy(int width, int height);

// Zigzag stripes of 24 colours, shifting by a pixel a line:
// chains can carry every stripe edge from the top line to the bottom.
pic_encoder::Image stripes(int width, int height);

// Every header form the encoder writes, by name.
struct HeaderForm {
  const char* name;
  pic_encoder::EncodeOptions options;
};
const std::vector<HeaderForm>& header_forms();

}  // namespace test_pictures
