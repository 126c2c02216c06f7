// The way out on an error or the break key, the wait between pictures, and
// the code-page switch of DOS/V.
#pragma once

#include <string_view>

namespace tavlo {

// Restores the code page and the saved video mode, prints the message, ends
// the run with status 1. Never returns.
[[noreturn]] void fatal_stop(std::string_view message);

void wait_between_pictures(bool after_pictures);
void switch_code_page(bool japanese);

// The keyboard poll after a picture line: 0 when no key is waiting; ESC stops
// the run with "break"; any other key is consumed and gives 1.
int poll_keyboard();

void reset_fatal_stop();  // tests: forget that a fatal stop is in progress

}  // namespace tavlo
