// Picture text (code page 932) on the console: transcoded for a UTF-8 locale,
// the bytes as stored otherwise; file names always as the host gave them.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "encoder/encoder.h"

namespace {

using e2e::quoted;

TEST(PictureText, IsShownAsUtf8UnderAUtf8LocaleAndAsStoredOtherwise) {
  test_support::TempDir dir;
  // 夕焼けの丘 in Shift-JIS, a lead byte before a byte no trail can be, and an ESC.
  const std::string sunset = "\x97\x5b\x8f\xc4\x82\xaf\x82\xcc\x8b\x75";
  pic_encoder::EncodeOptions options;
  options.comment = "/MM/XSS/:" + sunset + "\x81!\x1b";
  const auto picture = pic_encoder::encode_picture(e2e::filled(40, 20, {200, 40, 0}), options);
  const std::string name = "\x97\x5b.pic";  // 夕.pic in Shift-JIS
  dir.write(name, picture.bytes);

  struct Case {
    std::string locale;
    std::string message;
  };
  const Case cases[] = {
      {"C.UTF-8", "夕焼けの丘\uFFFD!?"},
      {"C", sunset + "\x81!?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const auto result =
        e2e::tavlo(dir.path(), "TAVLO_DISPLAY=none LC_ALL=" + c.locale, "-W0 -I " + quoted(name));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("\nMessage from author....\n" + c.message + "\n\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("  filename   : " + name + "\n"), std::string::npos)
        << result.output;
  }
}

}  // namespace
