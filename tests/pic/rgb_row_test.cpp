// Lines written as 8-bit RGB: the vector build of the row writer (where the
// machine has one) against the plain one, which every other target uses.
#include "pic/rgb_row.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tavlo::pic::PixelWord;

// Every 15-bit colour, with the chain marker set on every other cell, which
// a row must ignore; each width from 1 to 40 and the whole line, from every
// start within the first 40 cells. A canary after the row's bytes shows a
// write past its end.
TEST(RgbRow, VectorAndPlainAgreeOnEveryColourAndWidth) {
  std::vector<PixelWord> line(32768 + 40);
  for (std::size_t i = 0; i < line.size(); ++i)
    line[i] = static_cast<PixelWord>((i * 7919 % 32768) << 1 | (i & 1));
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(32768);
  for (const int width : widths)
    for (int start = 0; start < 40; start += width < 40 ? 1 : 13) {
      std::vector<unsigned char> plain(3 * std::size_t(width) + 8, 0xA5);
      std::vector<unsigned char> fast = plain;
      tavlo::pic::write_rgb8_row_plain(line.data() + start, width, plain.data());
      tavlo::pic::write_rgb8_row(line.data() + start, width, fast.data());
      ASSERT_EQ(fast, plain) << "width " << width << ", start " << start;
      for (int k = 0; k < 8; ++k) ASSERT_EQ(plain[3 * std::size_t(width) + k], 0xA5);
    }
}

TEST(RgbRow, FieldsWidenToFullBytes) {
  // Green 31, red 16, blue 1: bits of each 5-bit field repeated below it.
  const PixelWord cell = static_cast<PixelWord>((31 << 10 | 16 << 5 | 1) << 1);
  const std::vector<PixelWord> line(17, cell);
  std::vector<unsigned char> out(3 * 17);
  tavlo::pic::write_rgb8_row(line.data(), 17, out.data());
  for (int x = 0; x < 17; ++x) {
    EXPECT_EQ(out[3 * x], 0x84);
    EXPECT_EQ(out[3 * x + 1], 0xFF);
    EXPECT_EQ(out[3 * x + 2], 0x08);
  }
}

}  // namespace
