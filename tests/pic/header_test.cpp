// The header: magic, comment storage, fields and flags, palettes, the choice
// of the ratios and the left margin, and the range checks.
#include <gtest/gtest.h>

#include <cstring>

#include "control/fatal_stop.h"
#include "control/options.h"
#include "control/picture.h"
#include "pic/pic_fixture.h"

namespace {

using namespace tavlo;
using pic_encoder::BitWriter;
using pic_encoder::HeaderFields;

// Sets the size alone and leaves the other fields at the defaults of HeaderFields. The default 16
// x 8 is far below the limits of 768 and 512, so a test that changes one field isn't stopped or
// clamped because of the size.
HeaderFields plain(uint16_t width = 16, uint16_t height = 8) {
  HeaderFields h;
  h.width = width;
  h.height = height;
  return h;
}

// A marker byte after the header shows that the header took exactly its bits.
constexpr uint8_t marker = 0xA5;

// Puts a header and one marker byte into a memory file and lets read_header work on it. The
// results land in globals such as picture_info, x_scale and message_buffer, which stay as they are
// between reads in one test. A test that reads several headers must therefore reset what it wants
// fresh.
class HeaderTest : public pic_test::PicTest {
 protected:
  void read(const HeaderFields& header, bool keep_comment = true) {
    BitWriter stream;
    // The stream is joined to the header bit by bit, without alignment, so a header read one bit
    // too far or too short shifts the marker.
    stream.put_byte(marker);
    open_picture(header, stream);
    read_header(keep_comment);
  }
  // For headers that must end the run. If the header is accepted after all, expect_end records a
  // failure and the message is empty.
  std::string stop_message(const HeaderFields& header, bool keep_comment = true) {
    return expect_end([&] { read(header, keep_comment); }).message;
  }
  // Takes the marker out of the stream, so it can be called once for each read.
  void expect_in_step() { EXPECT_EQ(pic::read_bits(reader(), 8), marker); }
  // Built from the write position and not from the first zero byte, so the terminators that were
  // stored are part of the comparison.
  std::string stored() const {
    return std::string(reinterpret_cast<const char*>(message_buffer.bytes),
                       message_buffer.write_position);
  }
};

// Compares the two terms and not the quotient: 10:8 fails where 5:4 is expected, so the tests also
// pin how far a ratio is reduced.
void expect_ratio(const ScaleRatio& r, int numerator, int denominator, const std::string& what) {
  EXPECT_EQ(r.numerator, numerator) << what;
  EXPECT_EQ(r.denominator, denominator) << what;
}

// Each start goes wrong one byte later than the one before. The count of bits taken shows that
// reading stops at the first wrong byte: "PAC" fails at its A, after 16 bits.
TEST_F(HeaderTest, MagicIsCheckedOneByteAtATime) {
  const struct {
    const char* start;
    std::size_t bits_read;
  } cases[] = {{"QIC", 8}, {"PAC", 16}, {"PIX", 24}};
  for (const auto& c : cases) {
    // Each case ends the run, so the stop state is reset before the next one.
    reset_fatal_stop();
    std::vector<uint8_t> file(c.start, c.start + 3);
    // Zeros make the file long enough, so that the stop comes from the magic and not from the end
    // of the file.
    file.resize(64, 0);
    open(file);
    EXPECT_EQ(expect_end([] { read_header(true); }).message, "no PIC file") << c.start;
    EXPECT_EQ(bits_taken(), c.bits_read) << c.start;
  }
  read(plain());
  expect_in_step();
}

TEST_F(HeaderTest, CommentStorage) {
  const std::string long_comment(200, 'c');
  // A kept comment takes at most 128 bytes: 126 characters, a newline and a zero. "hello" takes 5
  // + 1 + 1 = 7, and the 200 letters are cut to 126.
  const struct {
    std::string comment;
    bool keep;
    std::string stored;
  } cases[] = {
      {"hello", true, std::string("hello\n") + '\0'},
      {long_comment, true, std::string(126, 'c') + "\n" + '\0'},
      {"", true, ""},        // not even the newline
      {"hello", false, ""},  // the pre-load pass stores nothing
      {"/MM/XSS/:hi", false, ""},
  };
  for (const auto& c : cases) {
    // Comments append, so without the reset each case would also find the text of those before it.
    reset_message_buffer();
    HeaderFields h = plain();
    h.comment = c.comment;
    read(h, c.keep);
    EXPECT_EQ(stored(), c.stored) << c.comment;
    // With nothing stored, stored() looks at no byte at all. This check makes sure that the buffer
    // still starts with a zero.
    EXPECT_EQ(message_buffer.bytes[0], c.stored.empty() ? 0 : c.stored[0]);
    EXPECT_EQ(picture_info.width, 16) << c.comment;  // every comment byte was read
    expect_in_step();
  }
}

// Each comment of 200 letters is cut to 128 bytes. The first fills bytes 0 to 127 and the second
// 128 to 255, each with its zero in the last place.
TEST_F(HeaderTest, CommentsAppendAndNeverLeaveTheBuffer) {
  HeaderFields h = plain();
  h.comment = std::string(200, 'a');
  read(h);
  h.comment = std::string(200, 'b');
  read(h);
  EXPECT_EQ(message_buffer.write_position, 256);  // two full comments fill it exactly
  EXPECT_EQ(message_buffer.bytes[127], 0);
  EXPECT_EQ(message_buffer.bytes[128], 'b');
  EXPECT_EQ(message_buffer.bytes[255], 0);
  // A third comment (only possible outside the set loop) finds no room.
  read(h);
  // The position stays at 256, yet the marker still follows: a comment without room is read from
  // the stream all the same.
  EXPECT_EQ(message_buffer.write_position, 256);
  expect_in_step();
}

TEST_F(HeaderTest, FillerIsSkippedToItsZeroByte) {
  BitWriter out;
  // The literal is split because a hex escape takes every hex digit after it: in one piece, the f
  // of "filler" would become part of \x1A.
  for (const char c : std::string("PIC ok\x1A"
                                  "filler\x01\x02"))
    out.put_byte(uint8_t(c));
  // The first zero ends the filler. The pairs after it are type 0, depth 15, width 7 and height 3,
  // high byte first.
  for (const uint8_t b : {0, 0, 0, 0, 15, 0, 7, 0, 3}) out.put_byte(b);
  open(out.bytes());
  read_header(true);
  EXPECT_EQ(picture_info.width, 7);
  EXPECT_EQ(picture_info.height, 3);
}

// The two limits act differently: a height of 600 is cut to 512 and reading goes on, while a width
// of 769 ends the run.
TEST_F(HeaderTest, SizeLimits) {
  read(plain(768, 600));
  EXPECT_EQ(picture_info.width, 768);
  EXPECT_EQ(picture_info.height, 512);
  expect_in_step();
  EXPECT_EQ(stop_message(plain(769, 8)), "size over");
  reset_fatal_stop();
  // Taken as a signed 16-bit number, 0xFFFF would be -1 and slip below the limit of 768.
  EXPECT_EQ(stop_message(plain(0xFFFF, 8)), "size over");  // unsigned
}

// The type is mode * 256 + id, and a component gets a third of the depth, rounded down: 16 / 3
// gives 5. In these cases the pad bit goes with depths 4, 8 and 16, and FlagTyped with a type
// other than 0. Depth 8 has a palette under types 0 and 000F but not under 0100.
TEST_F(HeaderTest, FieldsAndFlags) {
  const struct {
    uint8_t mode, id;
    uint16_t depth;
    uint8_t bits, component_bits, flags;
  } cases[] = {
      {0, 0, 15, 15, 5, 0},
      {0, 0, 16, 16, 5, FlagNot15Bit | FlagPadBit},
      {0, 0, 8, 8, 2, FlagPalette | FlagNot15Bit | FlagPadBit},
      {0, 0, 4, 4, 1, FlagPalette | FlagNot15Bit | FlagPadBit},
      {0, 0, 12, 12, 4, FlagPalette | FlagNot15Bit},
      {0, 0, 0, 0, 0, FlagPalette | FlagNot15Bit},
      {0x0F, 0x01, 15, 15, 5, FlagTyped},
      {0x01, 0x00, 18, 18, 6, FlagNot15Bit | FlagTyped},
      {0x01, 0x00, 8, 8, 2, FlagNot15Bit | FlagPadBit | FlagTyped},  // direct 8-bit, no palette
      {0x00, 0x0F, 8, 8, 2, FlagPalette | FlagNot15Bit | FlagPadBit | FlagTyped},
      {0x00, 0x0F, 16, 16, 5, FlagNot15Bit | FlagPadBit | FlagTyped},
      {0x01, 0x00, 0x010F, 15, 5, FlagTyped},  // only the depth's low byte counts
  };
  for (const auto& c : cases) {
    HeaderFields h = plain();
    h.mode = c.mode;
    h.id = c.id;
    h.depth = c.depth;
    read(h);
    const std::string what =
        "type " + std::to_string(c.mode * 256 + c.id) + " depth " + std::to_string(c.depth);
    EXPECT_EQ(picture_info.type, c.mode * 256 + c.id) << what;
    EXPECT_EQ(picture_info.bits, c.bits) << what;
    EXPECT_EQ(picture_info.component_bits, c.component_bits) << what;
    EXPECT_EQ(picture_info.flags, c.flags) << what;
    expect_in_step();  // a palette, when there is one, was read in full
  }
}

TEST_F(HeaderTest, PlainPaletteEntries) {
  HeaderFields h = plain();
  h.depth = 4;
  // Each entry differs, so one in the wrong slot is noticed. A 15-bit colour is kept one bit to
  // the left, with the lowest bit clear: entry 1 is written as 31767 and kept as 63534.
  for (int i = 0; i < 16; ++i) h.palette.push_back(static_cast<uint16_t>(0x7FFF - i * 1000));
  read(h);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PicturePalette[i], (0x7FFF - i * 1000) << 1) << i;

  // Depth 12 announces 4096 entries: all are read, the first 256 kept.
  h.depth = 12;
  h.palette.clear();
  // The largest value, 4095 * 7 = 28665, still fits in 15 bits.
  for (int i = 0; i < 4096; ++i) h.palette.push_back(static_cast<uint16_t>(i * 7));
  read(h);
  // Slot 255 would show an index that wraps at 256: entry 4095 would then land here and leave
  // 57330 in place of 3570.
  EXPECT_EQ(PicturePalette[255], 255 * 7 * 2);
  expect_in_step();
}

// Components come as green, red, blue and are packed in that order at bits 10, 5 and 0, then
// shifted left by one. Above 5 bits the top five are used: with width 8, 0x80 becomes 16 and 0x0F
// becomes 1.
TEST_F(HeaderTest, ExtendedPaletteComponentWidths) {
  struct Case {
    uint8_t width;
    std::array<uint16_t, 3> written;  // green, red, blue as stored
    PixelWord entry;
  };
  const Case cases[] = {
      {5, {31, 1, 16}, (31 << 10 | 1 << 5 | 16) << 1},
      {3, {7, 1, 5}, (7 << 10 | 1 << 5 | 5) << 1},             // narrow: taken as it is
      {8, {0xFF, 0x80, 0x0F}, (31 << 10 | 16 << 5 | 1) << 1},  // wide: the top 5 bits
      {0, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    HeaderFields h = plain();
    h.id = 15;
    h.depth = 1;
    h.palette_component_bits = c.width;
    // Depth 1 means two palette entries, so the same triple is written twice and both slots are
    // checked.
    h.wide_palette = {c.written, c.written};
    read(h);
    EXPECT_EQ(PicturePalette[0], c.entry) << int(c.width);
    EXPECT_EQ(PicturePalette[1], c.entry) << int(c.width);
    EXPECT_EQ(picture_info.flags & FlagPalette, FlagPalette);
    expect_in_step();
  }
  // Far wider than 16 bits: still the top 5 bits, and the stream stays in step.
  std::vector<uint8_t> bytes = {'P', 'I', 'C', 0x1A, 0,     // magic, empty comment, filler end
                                0,   15,  0,   0,           // type 000F, depth 0: one entry
                                0,   16,  0,   8,           // width, height
                                0,   0,   0,   0,    0, 0,  // position, second field, two bytes
                                40};                        // component width
  for (const uint8_t top : {0xF8, 0xF0, 0xE8}) {            // top 5 bits 31, 30, 29
    bytes.push_back(top);
    // A 40-bit component is five bytes, the top one and these four. As they are all ones, a reader
    // that kept the low bits would get 31 for every component.
    for (int i = 0; i < 4; ++i) bytes.push_back(0xFF);
  }
  bytes.push_back(marker);
  open(bytes);
  read_header(true);
  EXPECT_EQ(PicturePalette[0], (31 << 10 | 30 << 5 | 29) << 1);
  expect_in_step();
}

// The X ratio without XSS stretches a 512-wide picture over the screen: 640 / 512 = 5:4. With XSS,
// X takes the Y ratio on the 640, 800 and 1024 screens. On 320 it does so only with os2_window
// set, and is 8:17 otherwise. A width without an entry, such as 512, gives 1:1.
TEST_F(HeaderTest, AutomaticRatiosByScreenWidth) {
  struct Case {
    int16_t screen_width;
    bool os2, xss;
    int xn, xd, yn, yd;
  };
  const Case cases[] = {
      {1024, false, false, 2, 1, 3, 2},   {1024, true, false, 2, 1, 3, 2},
      {1024, false, true, 3, 2, 3, 2},    {800, false, false, 25, 16, 7, 6},
      {800, true, false, 25, 16, 7, 6},   {800, false, true, 7, 6, 7, 6},
      {640, false, false, 5, 4, 15, 16},  {640, true, false, 5, 4, 15, 16},
      {640, false, true, 15, 16, 15, 16}, {320, false, false, 5, 8, 20, 51},
      {320, true, false, 5, 9, 20, 51},   {320, false, true, 8, 17, 20, 51},  // 24/51 reduced
      {320, true, true, 20, 51, 20, 51},  {512, false, false, 1, 1, 1, 1},
      {512, false, true, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    // The ratios are chosen inside read_header, so the settings must be in place before the read.
    settings.screen_width = c.screen_width;
    settings.os2_window = c.os2;
    for (const bool typed : {false, true}) {
      reset_message_buffer();
      HeaderFields h = plain();
      if (typed) {  // type 0F01 uses the same table
        h.mode = 0x0F;
        h.id = 0x01;
      }
      const char* type = typed ? "type 0F01" : "type 0";
      // The colon ends the token list with no text after it, so XSS takes effect and no comment is
      // stored.
      if (c.xss) h.comment = "/MM/XSS/:";
      read(h);
      const std::string what =
          std::to_string(c.screen_width) + (c.os2 ? " S" : "") + (c.xss ? " XSS " : " ") + type;
      expect_ratio(x_scale, c.xn, c.xd, "X " + what);
      expect_ratio(y_scale, c.yn, c.yd, "Y " + what);
    }
  }
}

TEST_F(HeaderTest, OtherPicturesHalveOnlyOnAnyScreen320Wide) {
  HeaderFields h = plain();
  h.depth = 4;  // type 0 with depth 4: not in the table
  read(h);
  expect_ratio(x_scale, 1, 1, "640 X");
  expect_ratio(y_scale, 1, 1, "640 Y");
  settings.screen_width = 320;
  read(h);
  expect_ratio(x_scale, 1, 2, "320 X");
  expect_ratio(y_scale, 1, 2, "320 Y");
  // Each axis has its own switch: the given 3:1 replaces the automatic X, while Y keeps its 1:2.
  settings.x_auto = false;
  settings.x_ratio = {3, 1};
  read(h);
  expect_ratio(x_scale, 3, 1, "320 X given");
  expect_ratio(y_scale, 1, 2, "320 Y");
}

TEST_F(HeaderTest, MmComments) {
  // A comment that starts with /MM/ is a list of tokens divided by slashes. Only a whole XSS token
  // with a slash after it gives 15:16, so XSSX doesn't count. Any other /MM/ list gives 1:1, and a
  // plain comment gives 5:4. A token that starts with a colon ends the list, and the text after it
  // is stored up to the first newline.
  const struct {
    std::string comment;
    int xn, xd;
    std::string stored;
  } cases[] = {
      {"/MM/XSS/:hello", 15, 16, std::string("hello\n") + '\0'},
      {"/MM/XSS/:hello\nsecond line", 15, 16, std::string("hello\n") + '\0'},
      {"/MM/other/XSS/:a/b:c", 15, 16, std::string("a/b:c\n") + '\0'},
      {"/MM/XSSX/:x", 1, 1, std::string("x\n") + '\0'},
      {"/MM/:", 1, 1, ""},  // an empty text stores an empty string
      {"/MM/:\ntail", 1, 1, ""},
      // Without a colon token the list runs to the end: the comment stays.
      {"/MM/XSS", 1, 1, std::string("/MM/XSS\n") + '\0'},
      {"/MM/XSS/abc", 15, 16, std::string("/MM/XSS/abc\n") + '\0'},
      {"/MM/", 1, 1, std::string("/MM/\n") + '\0'},
      {"/MM", 5, 4, std::string("/MM\n") + '\0'},
  };
  for (const auto& c : cases) {
    reset_message_buffer();
    HeaderFields h = plain();
    h.comment = c.comment;
    read(h);
    expect_ratio(x_scale, c.xn, c.xd, c.comment);
    // On the 640 screen a plain comment has 5:4 with 15:16. In the other cases both axes are
    // equal, so Y has the numerator of X.
    EXPECT_EQ(y_scale.numerator, c.xn == 5 ? 15 : c.xn) << c.comment;
    EXPECT_EQ(stored(), c.stored) << c.comment;
  }
}

// An empty text leaves the write position where it was, so the next comment starts on the same
// byte and not behind a terminator.
TEST_F(HeaderTest, AnEmptyMmTextIsOverwrittenByTheNextComment) {
  HeaderFields h = plain();
  h.comment = "/MM/:";
  read(h);
  h.comment = "next";
  read(h);
  EXPECT_EQ(stored(), std::string("next\n") + '\0');
}

// The stored position is 100 throughout. With id 15 and an automatic X ratio the margin is that
// value doubled, unchanged, halved or 0, depending on the screen and XSS. A given X ratio or
// another id leaves -1.
TEST_F(HeaderTest, LeftMargin) {
  const struct {
    int16_t screen_width;
    bool mm_xss, x_auto;
    uint8_t id;
    int margin;
  } cases[] = {
      {1024, true, true, 15, 200}, {1024, false, true, 15, 100}, {320, false, true, 15, 50},
      {320, true, true, 15, 0},    {640, true, true, 15, 100},   {640, true, false, 15, -1},
      {1024, true, true, 0, -1},   {320, false, true, 1, -1},
  };
  for (const auto& c : cases) {
    reset_message_buffer();
    settings.screen_width = c.screen_width;
    settings.x_auto = c.x_auto;
    HeaderFields h = plain();
    h.id = c.id;
    h.position_x = 100;
    if (c.mm_xss) h.comment = "/MM/XSS/:";
    read(h);
    EXPECT_EQ(picture_info.left_margin, c.margin)
        << c.screen_width << (c.mm_xss ? " XSS" : "") << (c.x_auto ? "" : " X given") << " ID "
        << int(c.id);
  }
}

// Common factors go before any halving: 63:49 becomes 9:7, where halving first would give 31:24.
// 1000:999 has no common factor and is halved five times, to 31:31, which is not reduced further.
// Zeros must not hang the loop or divide by zero, and a negative sign is kept.
TEST_F(HeaderTest, ReduceRatio) {
  const struct {
    int16_t n, d, rn, rd;
  } cases[] = {
      {100, 100, 1, 1}, {38, 57, 2, 3}, {5000, 1, 1, 0},  // halving takes the 1 to 0
      {63, 49, 9, 7},   {0, 0, 0, 0},   {0, 5, 0, 1},    {1000, 999, 31, 31}, {-38, 19, -2, 1},
  };
  for (const auto& c : cases) {
    ScaleRatio r{c.n, c.d};
    reduce_ratio(r);
    expect_ratio(r, c.rn, c.rd, std::to_string(c.n) + ":" + std::to_string(c.d));
  }
}

// Halving normally doubles the denominator: 5:4 becomes 5:8 and 15:16 becomes 15:32. It happens
// only while both axes are automatic.
TEST_F(HeaderTest, TwoFilesHalveBothRatios) {
  settings.file_count = 2;
  read(plain());
  expect_ratio(x_scale, 5, 8, "640 X");
  expect_ratio(y_scale, 15, 32, "640 Y");
  settings.screen_width = 320;
  settings.os2_window = true;
  HeaderFields h = plain();
  h.comment = "/MM/XSS/:";
  read(h);
  expect_ratio(x_scale, 10, 51, "320 S XSS X");  // a denominator above 31 halves the numerator
  expect_ratio(y_scale, 10, 51, "320 S XSS Y");
  settings.y_auto = false;
  read(plain());
  expect_ratio(x_scale, 5, 9, "one axis given: no halving");
}

// 6:1 and 1:6 are the last ratios accepted here, 7:1 and 1:7 already stop. 64:63 is close to 1 and
// stops too, so the size of the terms counts as well as the quotient. Zero and negative terms also
// end the run.
TEST_F(HeaderTest, RangeChecks) {
  const struct {
    ScaleRatio x, y;
    const char* message;
  } cases[] = {
      {{6, 1}, {1, 6}, nullptr},
      {{7, 1}, {1, 1}, "-X parameter is too large/small"},
      {{1, 7}, {1, 1}, "-X parameter is too large/small"},
      {{64, 63}, {1, 1}, "-X parameter is too large/small"},
      {{0, 5}, {1, 1}, "-X parameter is too large/small"},
      {{5000, 1}, {1, 1}, "-X parameter is too large/small"},
      {{-5, 3}, {1, 1}, "-X parameter is too large/small"},
      {{1, 1}, {13, 1}, "-Y parameter is too large/small"},
      {{7, 1}, {7, 1}, "-Y parameter is too large/small"},  // Y is judged first
      {{0, 0}, {1, 1}, "-X parameter is too large/small"},
  };
  // With both axes given, the ratios come from the case and not from the screen table.
  settings.x_auto = false;
  settings.y_auto = false;
  for (const auto& c : cases) {
    reset_fatal_stop();
    settings.x_ratio = c.x;
    settings.y_ratio = c.y;
    const std::string what = std::to_string(c.x.numerator) + ":" + std::to_string(c.x.denominator);
    if (c.message) {
      EXPECT_EQ(stop_message(plain()), c.message) << what;
    } else {
      read(plain());
      // The expected values are fixed because just one case has no message.
      expect_ratio(x_scale, 6, 1, what);
      expect_ratio(y_scale, 1, 6, what);
    }
  }
}

TEST_F(HeaderTest, FileEndingInsideTheHeader) {
  BitWriter out;
  pic_encoder::write_header(out, plain());
  // Two bytes break off inside the magic, and the last cut lacks only the final byte. Each must
  // end in a read error and not in a picture with made-up fields.
  for (const std::size_t cut : {std::size_t{2}, std::size_t{10}, out.bytes().size() - 1}) {
    reset_fatal_stop();
    auto bytes = out.bytes();
    bytes.resize(cut);
    open(bytes);
    EXPECT_EQ(expect_end([] { read_header(true); }).message, "file read error") << cut;
  }
}

}  // namespace
