// Arbitrary bytes as a PIC file, read as the set loop reads one file: the
// pre-load pass that counts its colours, the palette, then the display pass
// that draws it into the emulated card. Every ending (a bad file, a full
// stop) is the run's end exception; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/flow.h"
#include "control/options.h"
#include "pic/bit_reader.h"
#include "pic/decoder.h"
#include "pic/header.h"
#include "pic/preload.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "screen/emit.h"
#include "screen/mode_select.h"
#include "screen/scaling.h"

namespace {

using namespace tavlo;

platform::FileHandle file = platform::no_file;

void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  platform::install_card(platform::default_card_profile());
  platform::HostHooks hooks;
  hooks.console_write = [](std::string_view) {};
  hooks.pump_keys = [](bool) { return false; };
  hooks.time_of_day = [] { return platform::DosTime{}; };
  hooks.register_exit_cleanup = [] { return true; };
  platform::set_host_hooks(std::move(hooks));
}

void open_file(std::span<const uint8_t> bytes) {
  file = platform::open_memory_file(bytes);
  bits::set_input(file);
  reset_colour_cache();
}

void close_file() {
  platform::dos_close(file);
  file = platform::no_file;
  release_chain_map();
  bits::reset();
  clear_line_ring();
}

void read_picture(std::span<const uint8_t> bytes) {
  build_product_table();
  if (!allocate_line_ring()) return;
  mode_info_buffer = static_cast<uint8_t*>(platform::allocate_block(256));
  select_screen_mode();
  if (!allocate_colour_lookup() || !allocate_colour_marks()) return;

  open_file(bytes);
  read_header(false);
  if (!allocate_chain_map()) return;
  preload_picture();
  close_file();

  // The graphics mode set without clearing the card's 4 MiB on every input
  // (the palette set-up clears the screen itself); set number 1 then only
  // builds and loads the palette.
  if (settings.video_mode > 255)
    platform::vbe_set_mode(static_cast<uint16_t>(settings.video_mode | 0x8000));
  else
    platform::video_set_mode(static_cast<uint8_t>(settings.video_mode | 0x80));
  setup_palette(1);
  open_file(bytes);
  read_header(true);
  if (picture_info.left_margin == -1) {
    const int32_t scaled = int32_t{picture_info.width} * x_scale.numerator / x_scale.denominator;
    const int32_t margin = (settings.screen_width - scaled) / 2;
    picture_info.left_margin = static_cast<int16_t>(margin < 0 ? 0 : margin);
  }
  if (!allocate_chain_map()) return;
  const bool whole =
      x_scale.numerator % x_scale.denominator == 0 && y_scale.numerator % y_scale.denominator == 0;
  start_picture_scaling(settings.anti_alias && !whole);
  decode_picture();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  start_machine();
  reset_flow();
  saved_video_mode = 0x83;  // text mode 3 again at a stop, without clearing
  settings.file_count = 1;
  try {
    read_picture({data, size});
  } catch (const platform::RunEnded&) {
  }
  if (file != platform::no_file) close_file();
  release_blocks();
  return 0;
}
