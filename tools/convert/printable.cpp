/*
 * Copies text, escaping what is not printable UTF-8. At each position a whole valid sequence is
 * copied, or else one byte is escaped and the scan resumes at the next. No byte is dropped and bad
 * input is no error.
 */
#include "convert/printable.h"

#include <cstdint>

namespace convert {

namespace {

// The length of the valid UTF-8 sequence at text[i] that is not a control
// character, or 0.
std::size_t printable_sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || i + length > text.size()) return 0;
  // The mask keeps the lead's own bits, 0x1F, 0x0F or 0x07 for length 2, 3 or 4: E2 82 AC gives
  // 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: a code that fits a shorter sequence is refused, as E0 80 80 is.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C2 9B gives 0x9B and stops here, so the caller writes \xc2\x9b.
  if (code <= 0x9F) return 0;  // C1 controls
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Doubled, or a backslash in the text could pass for an escape.
    if (text[i] == '\\') {
      out += "\\\\";
      ++i;
    } else if (const std::size_t length = printable_sequence(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      const auto byte = static_cast<uint8_t>(text[i++]);
      if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte == '\r') {
        out += "\\r";
      } else {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
      }
    }
  }
  return out;
}

}  // namespace convert
