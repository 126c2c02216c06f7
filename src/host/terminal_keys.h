// How the bytes a terminal sends become BIOS keys: a lone ESC byte is ESC
// (27); an escape sequence (an arrow or function key, Alt with a key) is one
// key without an ASCII code (0), so it never reads as ESC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host {

// How long the terminal gets to send the rest of a key that has begun (the
// byte after an ESC, the end of a sequence) before what came counts whole.
constexpr int key_completion_ms = 30;

struct TerminalKey {
  std::size_t length = 0;  // bytes taken; 0 while the key may still go on
  uint8_t code = 0;
};

// The first key of bytes (not empty). complete: no more bytes are coming
// soon, so a key that has begun is taken as it stands.
TerminalKey parse_terminal_key(std::string_view bytes, bool complete);

}  // namespace host
