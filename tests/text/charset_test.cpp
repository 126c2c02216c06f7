// Code page 932 to UTF-8, and host text kept valid UTF-8.
#include "text/charset.h"

#include <gtest/gtest.h>

namespace {

constexpr char bad[] = "\xEF\xBF\xBD";  // U+FFFD

TEST(TextCharset, Cp932ToUtf8) {
  struct Case {
    const char* what;
    std::string cp932;
    std::string utf8;
  };
  // Trail bytes run over 40-7E and 80-FC, 188 in all, so the ten user-defined lead bytes F0-F9
  // cover 1880 (0x758) characters, U+E000 to U+E757. In a bad pair the second byte decides: an
  // ASCII one is kept after the mark, a high one goes with its lead byte into a single mark.
  const Case cases[] = {
      {"ASCII, backslash and tilde as they are", "a\\~z", "a\\~z"},
      {"two-byte characters", "\x97\x5b\x8f\xc4\x82\xaf\x82\xcc\x8b\x75", "夕焼けの丘"},
      {"single-byte katakana A1-DF", "\xa1\xb1\xdf", "｡ｱﾟ"},
      {"trail bytes at both ends of their ranges", "\x81\x40\x81\x7e\x81\x80\x81\xfc",
       "\u3000\u00d7\u00f7\u25ef"},
      {"NEC row 13", "\x87\x40\x87\x9c", "①∪"},
      {"NEC-selected IBM extension", "\xed\x40", "纊"},
      {"IBM extension, last character", "\xfa\x40\xfc\x4b", "ⅰ黑"},
      {"user-defined area to private use", "\xf0\x40\xf9\xfc", "\ue000\ue757"},
      {"bytes that start nothing", "a\x80 \xa0 \xfd\xfe\xff",
       std::string("a") + bad + " " + bad + " " + bad + bad + bad},
      {"lead byte before an ASCII byte keeps the ASCII",
       "\x81?\x82"
       "A",
       std::string(bad) + "?" + bad + "A"},
      {"unmapped pair with a high trail is one bad sequence", "\x81\xad!", std::string(bad) + "!"},
      {"unmapped pair with an ASCII trail keeps the ASCII", "\x85\x40", std::string(bad) + "@"},
      {"lead byte cut off by the end", "ab\x82", std::string("ab") + bad},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text::cp932_to_utf8(c.cp932), c.utf8);
  }
}

TEST(TextCharset, ValidUtf8KeepsGoodTextAndReplacesEachBadByte) {
  EXPECT_EQ(text::valid_utf8("夕焼け.pic"), "夕焼け.pic");
  // Code page 932 bytes read as UTF-8: 97 cannot start a character and is replaced, while 5B is a
  // plain "[".
  EXPECT_EQ(text::valid_utf8("\x97\x5b.pic"), std::string(bad) + "[.pic");
  // E5 A4 are the first two of the three bytes of 夕, and each gets its own mark.
  EXPECT_EQ(text::valid_utf8("a\xe5\xa4"), std::string("a") + bad + bad);
  EXPECT_EQ(text::valid_utf8("\xc0\xaf"), std::string(bad) + bad) << "overlong form";
}

}  // namespace
