// A fresh decoding state for the picture tests: an installed card, a silent
// captured console, a keyboard that delivers one key at a chosen poll, the
// line ring, colour tables owned by the test, and a PIC file held in memory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/pic_writer.h"
#include "pic/bit_reader.h"
#include "platform/exit.h"

namespace pic_test {

// Bits written as text, most significant first; spaces are ignored.
void put_text_bits(pic_encoder::BitWriter& out, std::string_view text);
std::vector<uint8_t> bits_from_text(std::string_view text);

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes these bytes the viewer's open picture file.
  void open(std::vector<uint8_t> bytes);
  // These bytes as the input of the viewer's decoder's reader alone, the
  // rest of the decoder as it stands.
  void open_stream(std::vector<uint8_t> bytes);
  // The header, then the stream bits given (the last byte padded with zeros).
  void open_picture(const pic_encoder::HeaderFields& header, const pic_encoder::BitWriter& stream);

  // Runs `body`, which must end the run; returns how it ended.
  platform::RunEnded expect_end(const std::function<void()>& body);

  // Bits of the open file taken so far, for files of one chunk once a bit
  // has been taken.
  std::size_t bits_taken() const;
  // The viewer's decoder's reader, for checks that a read stopped in step.
  static tavlo::pic::BitReader& reader();

  std::string console;
  int polls = 0;
  int key_at_poll = 0;  // 0: no key ever
  uint8_t key = 'x';
  std::vector<uint16_t> lookup = std::vector<uint16_t>(32768);
  std::vector<uint16_t> marks = std::vector<uint16_t>(32768);

 private:
  std::vector<uint8_t> file_;
  int handle_ = -1;
};

}  // namespace pic_test
