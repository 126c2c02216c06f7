// Program flow: start-up, the loop over picture sets (an optional pre-load
// pass that counts the colours, then the display pass), the author message
// and the end of the run. The drawing position is reset per set, not per
// file, so the second file of a set continues below the first.
#include "control/flow.h"

#include <cstring>
#include <string_view>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/fatal_stop.h"
#include "control/file_sets.h"
#include "control/options.h"
#include "control/picture.h"
#include "control/preload.h"
#include "control/report.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "screen/emit.h"
#include "screen/mode_select.h"
#include "screen/scaling.h"

namespace tavlo {

uint8_t saved_video_mode = 0;
int16_t sets_shown = 0;
bool message_shown = false;
uint16_t used_colours = 0;
uint8_t* mode_info_buffer = nullptr;

namespace {

constexpr std::size_t mode_info_size = 256;

// The picture file being read. DOS closes a program's files when it ends;
// here release_blocks does, so a run stopped inside a file leaves none open.
platform::FileHandle open_file = platform::no_file;

void open_picture(int slot) {
  open_file = platform::dos_open_read(file_slots[slot].name);
  if (open_file == platform::no_file) fatal_stop("File can not open");
  set_picture_file(open_file);
}

// After each picture, in both passes.
void close_picture() {
  platform::dos_close(open_file);
  open_file = platform::no_file;
  pic::release_chain_map(picture_decoder);
}

// The display pass draws each completed line and polls the keyboard.
struct DisplayPass {
  void stored(PixelWord) {}
  void colour_read(PixelWord) {}
  bool line_done(int line) { return emit_line(line) != 0; }
};

// 0 when every file was read, 1 when a key abandoned the set.
int preload_pass() {
  if (sets_shown == 0) platform::console_write("Pre-loading...\n");
  for (int slot = 0; slot < settings.file_count; ++slot) {
    open_picture(slot);
    read_header(false);
    int result = 0;
    // A picture's own palette stands for its colours, unless an 8-bit one
    // shares the screen with a second picture.
    if ((picture_info.flags & FlagPalette) &&
        ((settings.file_count == 1 && picture_info.bits == 8) || picture_info.bits == 4)) {
      mark_picture_palette();
    } else {
      result = preload_picture();
    }
    close_picture();
    if (result == 1) {
      // The next set is then prepared as the first one again.
      if (sets_shown == 0) sets_shown = -1;
      return 1;
    }
  }
  used_colours = PaletteSize;
  return 0;
}

// Pictures without a position of their own are centred by their scaled width.
void centre_picture() {
  if (picture_info.left_margin != -1) return;
  const int32_t scaled = int32_t{picture_info.width} * x_scale.numerator / x_scale.denominator;
  const int32_t margin = (settings.screen_width - scaled) / 2;
  picture_info.left_margin = static_cast<int16_t>(margin < 0 ? 0 : margin);
}

bool whole_ratio(const ScaleRatio& ratio) { return ratio.numerator % ratio.denominator == 0; }

// 0 when every file was drawn, 1 when a key abandoned the set.
int display_pass() {
  for (int slot = 0; slot < settings.file_count; ++slot) {
    open_picture(slot);
    read_header(true);
    centre_picture();
    // Blending only where a ratio is not whole; anti_alias itself stays.
    start_picture_scaling(settings.anti_alias && !(whole_ratio(x_scale) && whole_ratio(y_scale)));
    DisplayPass pass;
    const int result = decode_picture_with(pass);
    close_picture();
    if (result == 1) return 1;
  }
  return 0;
}

void show_author_message() {
  if (settings.us_mode) switch_code_page(true);
  platform::video_set_mode(saved_video_mode);
  // The buffer ends at the 0 byte of the first comment stored.
  const char* text = reinterpret_cast<const char*>(message_buffer.bytes);
  const std::string_view message(text, strnlen(text, sizeof message_buffer.bytes));
  platform::console_write("\nMessage from author....\n");
  platform::console_write_picture_text(std::string(message) + "\n");
  wait_between_pictures(false);
  message_shown = true;
}

// A key in either pass abandons the rest of the set, its wait and its message.
void draw_set(bool palette_modes) {
  if (settings.palette_kind == 1 && palette_modes && preload_pass() == 1) return;
  setup_palette(sets_shown);
  if (display_pass() == 1) return;
  std::vector<std::string> set_files;
  for (int slot = 0; slot < settings.file_count; ++slot) set_files.push_back(file_slots[slot].name);
  platform::screen_complete(set_files);
  wait_between_pictures(true);
  if (message_buffer.bytes[0] != 0) show_author_message();
}

void show_set() {
  if (message_shown) {
    message_shown = false;
    if (settings.us_mode) switch_code_page(false);
    set_video_mode(settings.video_mode);
  }
  reset_emit_position();
  PaletteSize = 0;
  reset_message_buffer();
  picture_info.flags = 0;
  picture_info.left_margin = -1;

  const bool palette_modes = settings.colour_mode < 3;
  if (palette_modes && !(allocate_colour_lookup() && allocate_colour_marks()))
    fatal_stop("Not enough memory");
  draw_set(palette_modes);
  if (palette_modes) release_colour_tables();
  sets_shown = static_cast<int16_t>(sets_shown + 1);
}

// Steps every file argument once: 0 when each found its next file.
int step_file_sets() {
  int status = 0;
  for (int slot = 0; slot < settings.file_count; ++slot) {
    status |= next_match(slot);
    if (status == 2) fatal_stop("Can't find file(s)");
  }
  return status;
}

void start_up(const std::vector<std::string>& words) {
  if (!platform::register_exit_cleanup(release_blocks)) platform::dos_exit(255);
  saved_video_mode = platform::video_get_mode();
  parse_options(words);
  platform::console_write(
      "\nPIC loader for IBM-PC super VGA ver 2.30 by Halvering\n"
      "Original PIC loader by Dunmoray\n");
  if (settings.file_count == 0) show_usage();
  if (settings.us_mode) switch_code_page(false);
  if (!reserve_picture_decoder()) fatal_stop("Not enough memory");
  mode_info_buffer = static_cast<uint8_t*>(platform::allocate_block(mode_info_size));
  if (!mode_info_buffer) fatal_stop("Not enough memory");
  if (!settings.bios_pixels)
    select_screen_mode();
  else if (settings.colour_mode == 0xFF)
    settings.colour_mode = 2;
  sets_shown = 0;
  message_shown = false;
}

}  // namespace

void run_viewer(const std::vector<std::string>& words) {
  start_up(words);
  while (step_file_sets() == 0) show_set();
  if (!message_shown) {
    if (settings.us_mode) switch_code_page(true);
    platform::video_set_mode(saved_video_mode);
  }
  if (settings.show_info) {
    print_report(sets_shown - 1);
    wait_between_pictures(false);
  }
  platform::dos_exit(0);
}

void release_blocks() {
  if (open_file != platform::no_file) {
    platform::dos_close(open_file);
    open_file = platform::no_file;
  }
  release_colour_tables();
  platform::release_block(mode_info_buffer);
  mode_info_buffer = nullptr;
  release_picture_decoder();
}

void reset_flow() {
  release_blocks();
  saved_video_mode = 0;
  sets_shown = 0;
  message_shown = false;
  used_colours = 0;
  reset_settings();
  reset_file_slots();
  reset_fatal_stop();
  reset_palette();
  reset_message_buffer();
  reset_emit_position();
  reset_picture_info();
  vertical_scaling = VerticalScaling{};
}

}  // namespace tavlo
