// Text as a Japanese DOS/V machine shows it: code page 932 (Shift-JIS), turned
// into UTF-8 for hosts whose terminals and files take UTF-8. A leaf of its
// own (target tavlo_text), for the viewer, the converter and other tools.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Control bytes as "?", so text from a file cannot drive a terminal; tab,
// newline and carriage return keep their meaning. No control byte is part of
// a Shift-JIS character, so this may come before or after transcoding.
std::string controls_as_question_marks(std::string_view text);

// Code page 932 text as UTF-8 (Microsoft's mapping: NEC and IBM extensions,
// the user-defined area F040-F9FC in the private use area). Each sequence that
// is not valid Shift-JIS becomes one U+FFFD.
std::string cp932_to_utf8(std::string_view text);

// UTF-8 text kept as it is where valid, each byte that is not U+FFFD: for
// host text (file names) going where only UTF-8 is taken.
std::string valid_utf8(std::string_view text);

}  // namespace text
