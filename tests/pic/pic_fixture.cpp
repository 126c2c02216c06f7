/*
 * Puts the decoder's global state into a known condition for each test and feeds it bytes from
 * memory. SetUp resets the platform and the settings first, then reserves the decoder and points
 * the global colour tables at the fixture's vectors; TearDown undoes this. Tests supply input
 * through the open functions, and a run that ends arrives as an exception, which expect_end turns
 * into a value.
 */
#include "pic/pic_fixture.h"

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/fatal_stop.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/files.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace pic_test {

void put_text_bits(pic_encoder::BitWriter& out, std::string_view text) {
  for (const char c : text)
    if (c == '0' || c == '1') out.put_bit(c == '1');
}

std::vector<uint8_t> bits_from_text(std::string_view text) {
  pic_encoder::BitWriter out;
  put_text_bits(out, text);
  return out.bytes();
}

void PicTest::SetUp() {
  platform::install_card(platform::default_card_profile());
  platform::reset_keyboard();
  platform::fail_allocation_after(-1);
  platform::HostHooks hooks;
  hooks.console_write = [this](std::string_view text) { console.append(text); };
  // The count goes up before the comparison, so the first poll is number 1 and a key_at_poll of 0
  // never matches.
  hooks.pump_keys = [this](bool) {
    if (++polls == key_at_poll) platform::push_key(key);
    return false;
  };
  platform::set_host_hooks(std::move(hooks));
  tavlo::reset_settings();
  tavlo::reset_fatal_stop();
  tavlo::reset_picture_info();
  tavlo::reset_message_buffer();
  // A failed assertion here keeps the test body from running without a decoder.
  ASSERT_TRUE(tavlo::reserve_picture_decoder());
  tavlo::ColourLookup = lookup.data();
  tavlo::ColourMarks = marks.data();
  tavlo::PaletteSize = 0;
}

void PicTest::TearDown() {
  tavlo::release_picture_decoder();
  // The vectors die with the fixture, so the globals must not keep pointing at them.
  tavlo::ColourLookup = nullptr;
  tavlo::ColourMarks = nullptr;
  if (handle_ != -1) platform::dos_close(handle_);
  platform::set_host_hooks({});
}

void PicTest::open(std::vector<uint8_t> bytes) {
  if (handle_ != -1) platform::dos_close(handle_);
  file_ = std::move(bytes);
  handle_ = platform::open_memory_file(file_);
  tavlo::set_picture_file(handle_);
}

void PicTest::open_stream(std::vector<uint8_t> bytes) {
  file_ = std::move(bytes);
  tavlo::pic::ByteSource source;
  // The reader's source points into file_, which must stay unchanged while it is read.
  source.memory = file_.data();
  source.memory_size = file_.size();
  tavlo::pic::set_source(tavlo::picture_decoder.reader, source);
}

void PicTest::open_picture(const pic_encoder::HeaderFields& header,
                           const pic_encoder::BitWriter& stream) {
  pic_encoder::BitWriter out;
  pic_encoder::write_header(out, header);
  const auto body = stream.bytes();
  // Copied bit by bit because the header may end inside a byte. Bit 10 is in body[1], shifted down
  // by 5.
  for (std::size_t i = 0; i < stream.bit_count(); ++i) out.put_bit(body[i / 8] >> (7 - i % 8) & 1);
  open(out.bytes());
}

platform::RunEnded PicTest::expect_end(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::RunEnded& end) {
    return end;
  }
  ADD_FAILURE() << "the run went on";
  return {};
}

std::size_t PicTest::bits_taken() const {
  const auto& r = tavlo::picture_decoder.reader;
  // Whole bytes fetched less the bits still waiting: 3 bytes with 5 waiting give 19.
  return static_cast<std::size_t>(r.next - r.buffer) * 8u - static_cast<std::size_t>(r.count);
}

tavlo::pic::BitReader& PicTest::reader() { return tavlo::picture_decoder.reader; }

}  // namespace pic_test
