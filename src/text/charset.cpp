// Transcoding through the C library's iconv, whose "CP932" is the code page as
// Japanese DOS/V and Windows machines have it. iconv stops at a bad sequence;
// the sequence is replaced by U+FFFD and the rest converted on.
#include "text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace text {

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool cp932_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The bytes of a bad Shift-JIS sequence: a lead byte takes its trail with it,
// unless the trail is ASCII, which is then read as a character of its own
// (so "\x81" before a letter loses only the lead byte).
std::size_t cp932_bad_length(std::string_view rest) {
  if (rest.size() >= 2 && cp932_lead(static_cast<unsigned char>(rest[0])) &&
      static_cast<unsigned char>(rest[1]) >= 0x80)
    return 2;
  return 1;
}

std::size_t utf8_bad_length(std::string_view) { return 1; }

std::string to_utf8(std::string_view text, const char* charset,
                    std::size_t (*bad_length)(std::string_view rest)) {
  const iconv_t converter = iconv_open("UTF-8", charset);
  // Without the converter (a C library built without it) the bytes stay as they are.
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  char* in = const_cast<char*>(text.data());  // iconv does not write through it
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char buffer[512];
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result = iconv(converter, &in, &in_left, &to, &room);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off by the end of the text.
    out += replacement;
    const std::size_t skip = bad_length({in, in_left});
    in += skip;
    in_left -= skip;
  }
  iconv_close(converter);
  return out;
}

}  // namespace

std::string controls_as_question_marks(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) c = '?';
  }
  return shown;
}

std::string cp932_to_utf8(std::string_view text) {
  return to_utf8(text, "CP932", cp932_bad_length);
}

std::string valid_utf8(std::string_view text) { return to_utf8(text, "UTF-8", utf8_bad_length); }

}  // namespace text
