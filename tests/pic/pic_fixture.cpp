#include "pic/pic_fixture.h"

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/fatal_stop.h"
#include "control/options.h"
#include "pic/bit_reader.h"
#include "pic/decoder.h"
#include "pic/header.h"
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
  hooks.pump_keys = [this](bool) {
    if (++polls == key_at_poll) platform::push_key(key);
    return false;
  };
  platform::set_host_hooks(std::move(hooks));
  tavlo::reset_settings();
  tavlo::reset_fatal_stop();
  tavlo::bits::reset();
  tavlo::reset_colour_cache();
  tavlo::reset_picture_info();
  tavlo::reset_message_buffer();
  ASSERT_TRUE(tavlo::allocate_line_ring());
  tavlo::ColourLookup = lookup.data();
  tavlo::ColourMarks = marks.data();
  tavlo::PaletteSize = 0;
}

void PicTest::TearDown() {
  tavlo::release_chain_map();
  tavlo::release_line_ring();
  tavlo::ColourLookup = nullptr;
  tavlo::ColourMarks = nullptr;
  if (handle_ != -1) platform::dos_close(handle_);
  tavlo::bit_reader.handle = platform::no_file;
  tavlo::bits::reset();
  platform::set_host_hooks({});
}

void PicTest::open(std::vector<uint8_t> bytes) {
  if (handle_ != -1) platform::dos_close(handle_);
  file_ = std::move(bytes);
  handle_ = platform::open_memory_file(file_);
  tavlo::bits::set_input(handle_);
}

void PicTest::open_picture(const pic_encoder::HeaderFields& header,
                           const pic_encoder::BitWriter& stream) {
  pic_encoder::BitWriter out;
  pic_encoder::write_header(out, header);
  const auto body = stream.bytes();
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
  const auto& r = tavlo::bit_reader;
  return r.current * 8u + 8u - r.bits_left;
}

}  // namespace pic_test
