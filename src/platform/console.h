// Console output: standard output, which is the text screen.
#pragma once

#include <string_view>

namespace platform {

void console_write(std::string_view text);

}  // namespace platform
