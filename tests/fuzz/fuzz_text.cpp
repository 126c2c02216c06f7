// Arbitrary bytes as picture text: whatever they hold, the console's form
// has no control byte that could act on a terminal, and its UTF-8 form is
// valid UTF-8 (as valid_utf8 leaves it unchanged).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = text::controls_as_question_marks(text);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) std::abort();
  }
  const std::string utf8 = text::cp932_to_utf8(shown);
  if (text::valid_utf8(utf8) != utf8) std::abort();
  return 0;
}
