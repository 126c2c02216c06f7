// Picture text on the console.
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/host_hooks.h"
#include "text/charset.h"

namespace {

constexpr char bad[] = "\xEF\xBF\xBD";  // U+FFFD

// Only text the viewer marks as a picture's goes through the host's
// transcoding; control bytes are "?" in both.
TEST(Console, PictureTextGoesThroughTheHostsTranscoding) {
  std::string written;
  platform::HostHooks hooks;
  hooks.console_write = [&](std::string_view text) { written.append(text); };
  hooks.picture_text = text::cp932_to_utf8;
  platform::set_host_hooks(std::move(hooks));
  platform::console_write("\x97\x5b.pic\x1b\n");
  platform::console_write_picture_text("\x97\x5b\x1b[2J\x81\n");
  platform::set_host_hooks({});
  platform::console_write_picture_text("");  // no hooks: nothing to write, no failure
  EXPECT_EQ(written, "\x97\x5b.pic?\n夕?[2J" + std::string(bad) + "\n");
}

}  // namespace
