// Text for a terminal: file names may hold any byte but "/" and NUL.
#pragma once

#include <string>
#include <string_view>

namespace convert {

// The text with every control character and every byte that is not part of
// valid UTF-8 written as an escape: \n, \t, \r, \\ and \xHH (one a byte, C1
// controls too), so that a line stays one line and no escape sequence
// reaches the terminal.
std::string printable(std::string_view text);

}  // namespace convert
