/*
 * Builds the JSON objects that describe a picture or the error met with it, and turns picture text
 * into UTF-8. File names and picture texts are brought to UTF-8 first and then escaped, while an
 * error message is only escaped, so it has to arrive as UTF-8. Escaping leaves no raw newline in a
 * string, which keeps each object on one line.
 */
#include "convert/picture_facts.h"

#include <cstdio>

#include "text/charset.h"

namespace convert {

namespace {

// A JSON string of UTF-8 text.
std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// File names as the host gave them, where they are UTF-8.
std::string quoted_name(std::string_view file) { return quoted(text::valid_utf8(file)); }

}  // namespace

std::string picture_text_utf8(std::string_view text) {
  return text::cp932_to_utf8(text::controls_as_question_marks(text));
}

std::string info_json(std::string_view file, const tavlo_pic_info& info, unsigned colours) {
  // A null pointer becomes an empty literal, so its length must be 0 then.
  const std::string_view comment(info.comment ? reinterpret_cast<const char*>(info.comment) : "",
                                 info.comment_length);
  const std::string_view message(info.message ? info.message : "", info.message_length);
  // The comma comes first, so a number can only follow another member; name goes in unescaped.
  auto number = [](const char* name, unsigned long value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
  };
  return "{\"file\":" + quoted_name(file) + number("width", info.width) +
         number("height", info.height) + number("depth", info.depth) + number("type", info.type) +
         number("mode", info.mode) + number("id", info.id) + number("position", info.x_position) +
         number("colours", colours) + ",\"comment\":" + quoted(picture_text_utf8(comment)) +
         ",\"message\":" + quoted(picture_text_utf8(message)) + ",\"aspect\":\"" +
         std::to_string(info.aspect_x) + ":" + std::to_string(info.aspect_y) + "\"}";
}

std::string error_json(std::string_view file, std::string_view error) {
  return "{\"file\":" + quoted_name(file) + ",\"error\":" + quoted(error) + "}";
}

}  // namespace convert
