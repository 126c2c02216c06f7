// What tavlo-convert tells of a picture: its pixel aspect, its texts in
// UTF-8, and the JSON object of --info.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavlo/pic.h"

namespace convert {

struct PixelAspect {
  uint32_t x = 1;  // the pixel's width
  uint32_t y = 1;  // to its height
};

// As the viewer's automatic ratios show the picture by itself on a 1024-wide
// screen (X ratio : Y ratio): type 0 deeper than 4 bits and type 0F01h are
// drawn 2/1 across and 3/2 down, 4:3; a "/MM/" comment gives both axes the
// same ratio, and every other picture is drawn 1:1.
PixelAspect pixel_aspect(const tavlo_pic_info& info);

// Picture text (code page 932) as UTF-8, control bytes "?".
std::string picture_text_utf8(std::string_view text);

// One line of JSON (no newline) for --info.
std::string info_json(std::string_view file, const tavlo_pic_info& info, unsigned colours);
std::string error_json(std::string_view file, std::string_view error);

}  // namespace convert
