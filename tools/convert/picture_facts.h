// What tavlo-convert tells of a picture: its texts in UTF-8 and the JSON
// object of --info.
#pragma once

#include <string>
#include <string_view>

#include "tavlo/pic.h"

namespace convert {

// Picture text (code page 932) as UTF-8, control bytes "?".
std::string picture_text_utf8(std::string_view text);

// One line of JSON (no newline) for --info.
std::string info_json(std::string_view file, const tavlo_pic_info& info, unsigned colours);
std::string error_json(std::string_view file, std::string_view error);

}  // namespace convert
