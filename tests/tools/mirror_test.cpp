// Hand-written streams that lean on the decoder's rules (a run taking over a
// chain's colour, two chain codes in one nibble, a chain step leaving the
// picture, the cache order, the end of the picture in mid-run), read by the
// encoder's mirror of the decoder and shown by the viewer: both must give
// the colours worked out by hand.
#include <gtest/gtest.h>

#include <functional>

#include "encoder/pic_reader.h"
#include "encoder/pic_writer.h"
#include "tools/viewer_screen.h"

namespace {

using pic_encoder::BitWriter;

constexpr uint16_t K = 0;         // black
constexpr uint16_t R = 31 << 5;   // red
constexpr uint16_t G = 31 << 10;  // green
constexpr uint16_t B = 31;        // blue
constexpr uint16_t W = 0x7FFF;    // white

struct Case {
  const char* name;
  int width;
  int height;  // in the header
  std::function<void(BitWriter&)> stream;
  std::vector<uint16_t> expected;
};

void run(BitWriter& o, uint32_t length, uint16_t colour, std::vector<int> chain = {},
         bool chained = false) {
  pic_encoder::put_length(o, length);
  pic_encoder::put_new_colour(o, colour);
  if (chained)
    pic_encoder::put_chain(o, chain);
  else
    pic_encoder::put_no_chain(o);
}

void hit(BitWriter& o, unsigned slot) {
  pic_encoder::put_length(o, 1);
  pic_encoder::put_cache_hit(o, slot);
  pic_encoder::put_no_chain(o);
}

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"a run takes over a chain's colour and goes on in it",
       8,
       2,
       [](BitWriter& o) {
         run(o, 1, G);
         run(o, 2, R, {0}, true);
         run(o, 4, B);
         pic_encoder::put_length(o, 10);
       },
       {G, G, R, R, R, R, B, B,  //
        B, B, R, R, R, R, R, R}},
      {"a chain starting where another passes ORs its code in",
       6,
       3,
       [](BitWriter& o) {
         run(o, 3, R, {0, 0}, true);  // codes 3 at (2, 0) and (2, 1)
         run(o, 1, G);
         run(o, 5, B, {-1}, true);  // code 2 at (2, 1): 3 | 2 = 3, straight down
         run(o, 4, W);
         pic_encoder::put_length(o, 6);
       },
       {K, K, R, G, G, G,  //
        G, G, B, B, B, B,  //
        W, W, B, B, B, B}},
      {"a step off the picture ends the chain; the next bits are the next run",
       4,
       3,
       [](BitWriter& o) {
         pic_encoder::put_length(o, 1);
         pic_encoder::put_new_colour(o, R);
         o.put_bit(1);
         o.put_bits(0b01, 2);  // -1 from column 0; no end code follows
         run(o, 2, G);
         pic_encoder::put_length(o, 10);
       },
       {R, R, G, G, G, G, G, G, G, G, G, G}},
      {"a chain on the last line reads its steps and stores nothing",
       3,
       2,
       [](BitWriter& o) {
         run(o, 4, R, {0, 1}, true);
         run(o, 1, G);
         pic_encoder::put_length(o, 2);
       },
       {K, K, K, R, G, G}},
      {"the code of column 4 of a 5-wide line stays in its own row",
       5,
       2,
       [](BitWriter& o) {
         run(o, 5, R, {0}, true);
         run(o, 1, G);
         pic_encoder::put_length(o, 5);
       },
       {K, K, K, K, R, G, G, G, G, R}},
      {"a hit relinks its slot after the head; new colours go on in slot order",
       8,
       1,
       [](BitWriter& o) {
         run(o, 1, R);  // slot 1
         run(o, 1, G);  // slot 2
         run(o, 1, B);  // slot 3
         hit(o, 2);
         run(o, 1, W);  // slot 4, not 3
         hit(o, 4);
         hit(o, 0);    // never filled: black
         hit(o, 100);  // never filled: black
         pic_encoder::put_length(o, 1);
       },
       {R, G, B, G, W, W, K, K}},
      {"the picture ends in mid-run and the rest of the file is not read",
       2,
       2,
       [](BitWriter& o) {
         run(o, 1, R);
         pic_encoder::put_length(o, 1000);
         o.put_bits(0xFFFFFFFF, 32);  // no valid length: reading it would fail
       },
       {R, R, R, R}},
      {"a height above 512 is cut to 512", 1, 600,
       [](BitWriter& o) {
         run(o, 1, G);
         pic_encoder::put_length(o, 600);
       },
       std::vector<uint16_t>(512, G)},
  };
  // 129 new colours and no hits: the 129th replaces slot 1 again.
  Case wrap{"the 129th new colour takes slot 1", 130, 1, nullptr, {}};
  wrap.stream = [](BitWriter& o) {
    for (uint16_t c = 1; c <= 129; ++c) run(o, 1, c);
    hit(o, 1);
    pic_encoder::put_length(o, 1);
  };
  for (uint16_t c = 1; c <= 129; ++c) wrap.expected.push_back(c);
  wrap.expected.push_back(129);
  all.push_back(std::move(wrap));
  return all;
}

TEST(DecoderMirror, ReadsHandWrittenStreamsAsTheViewerShowsThem) {
  for (const Case& c : cases()) {
    pic_encoder::HeaderFields header;
    header.width = uint16_t(c.width);
    header.height = uint16_t(c.height);
    BitWriter out;
    pic_encoder::write_header(out, header);
    c.stream(out);
    const auto file = out.bytes();
    EXPECT_EQ(pic_encoder::read_pic(file).colours, c.expected) << c.name;
    const auto shown = viewer_screen::show(file);
    EXPECT_EQ(shown.status, 0) << c.name << ": " << shown.message;
    EXPECT_EQ(shown.colours, c.expected) << c.name;
  }
}

TEST(DecoderMirror, StopsWhereTheViewerStops) {
  const std::vector<std::pair<std::vector<uint8_t>, const char*>> files = {
      {{'P', 'I', 'X', 0x1A, 0}, "no PIC file"},
      {{'P', 'I', 'C', 0x1A, 0, 0, 0, 0, 15, 0x03, 0x01, 0, 1}, "size over"},
      {{'P', 'I', 'C', 'a', 'b'}, "file read error"},
      {{'P', 'I', 'C', 0x1A, 0, 0, 0, 0, 15, 0, 2, 0, 1, 0x00}, "file read error"},
  };
  for (const auto& [file, message] : files) {
    try {
      pic_encoder::read_pic(file);
      ADD_FAILURE() << message << ": read without error";
    } catch (const pic_encoder::ReadError& e) {
      EXPECT_STREQ(e.what(), message);
    }
    const auto screen = viewer_screen::run({{"picture.pic", file}});
    EXPECT_EQ(screen.status, 1) << message;
    EXPECT_EQ(screen.message, message);
  }
}

}  // namespace
