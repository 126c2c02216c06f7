// Console output: standard output, which is the text screen.
#pragma once

#include <string_view>

namespace platform {

void console_write(std::string_view text);
// Text that comes from a picture (its comment, the author message): code page
// 932 bytes, shown as the host's picture_text hook turns them.
void console_write_picture_text(std::string_view text);

}  // namespace platform
