// Weak stand-ins so the tree links while the subsystems are being written.
// Every real definition overrides its stand-in; this file goes once all exist.
#include <cstdio>
#include <cstdlib>

#include "colour/colour_tables.h"
#include "colour/convert.h"
#include "colour/optimise.h"
#include "colour/palette.h"
#include "control/fatal_stop.h"
#include "control/file_sets.h"
#include "control/flow.h"
#include "control/options.h"
#include "control/report.h"
#include "host/config.h"
#include "host/keys.h"
#include "pic/bit_reader.h"
#include "pic/decoder.h"
#include "pic/header.h"
#include "pic/preload.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/video.h"
#include "screen/emit.h"
#include "screen/mode_select.h"
#include "screen/scaling.h"

#define W [[gnu::weak]]
[[noreturn]] static void missing(const char* what) {
  // Goes to stderr because abort() need not flush buffered streams, so a line still waiting in
  // stdout could be lost.
  std::fprintf(stderr, "not built yet: %s\n", what);
  // An abort is not an exception: main's catch clauses do not see it and the cleanup after its try
  // block does not run. The SIGABRT handler in terminal_restore.cpp, once installed, still puts
  // the terminal back.
  std::abort();
}
#define M missing(__func__)

namespace platform {
W const std::vector<CardProfile>& card_profiles() { M; }
W const CardProfile* find_card_profile(std::string_view) { M; }
W const CardProfile& default_card_profile() { M; }
W void install_card(const CardProfile&) { M; }
W const CardProfile& installed_card() { M; }
W uint8_t video_get_mode() { M; }
W void video_set_mode(uint8_t) { M; }
W void video_set_dac_block(uint16_t, uint16_t, const uint8_t*) { M; }
W void video_write_pixel(uint8_t, uint8_t, uint16_t, uint16_t) { M; }
W uint16_t vbe_get_mode_info(uint16_t, uint8_t*) { M; }
W uint16_t vbe_set_mode(uint16_t) { M; }
W uint16_t vbe_set_window(uint8_t, uint16_t) { M; }
W uint8_t* video_window() { M; }
W const ServiceCounts& service_counts() { M; }
W void reset_service_counts() { M; }
W bool video_in_text_mode() { M; }
W uint16_t current_video_mode() { M; }
W void scan_out(Frame&) { M; }
W uint8_t dac_widen(uint8_t) { M; }
W const uint8_t* video_memory() { M; }
W const uint8_t* dac_registers() { M; }
W uint32_t window_base(uint8_t) { M; }
W bool key_check() { M; }
W uint8_t key_read() { M; }
W void push_key(uint8_t) { M; }
W void reset_keyboard() { M; }
W DosTime dos_get_time() { M; }
W int dos_find_first(const std::string&, uint8_t, FindRecord&) { M; }
W int dos_find_next(FindRecord&) { M; }
W FileHandle dos_open_read(const std::string&) { M; }
W long dos_read(FileHandle, uint8_t*, std::size_t) { M; }
W void dos_close(FileHandle) { M; }
W FileHandle open_memory_file(std::span<const uint8_t>) { M; }
W int run_command(const std::string&, int&) { M; }
W void* allocate_block(std::size_t) { M; }
W void release_block(void*) { M; }
W void fail_allocation_after(int) { M; }
W int blocks_held() { M; }
W void dos_exit(int, std::string) { M; }
W bool register_exit_cleanup(void (*)()) { M; }
W void run_exit_cleanup() { M; }
W void console_write(std::string_view) { M; }
W void set_host_hooks(HostHooks) { M; }
W const HostHooks& host_hooks() { M; }
W void screen_complete(const std::string&) { M; }
}  // namespace platform

namespace host {
W std::optional<HostConfig> read_host_config(std::string&) { M; }
// main takes a null result as a failure explained in the error string; aborting instead keeps an
// unbuilt display from looking like one that could not be opened.
W std::unique_ptr<Display> open_display(const HostConfig&, std::string&) { M; }
W std::unique_ptr<Display> make_none_display() { M; }
W std::unique_ptr<Display> make_png_display(const std::string&, std::string&) { M; }
W std::unique_ptr<Display> make_window_display(std::string&) { M; }
W std::unique_ptr<Display> make_terminal_display(std::string&) { M; }
W void connect_display(Display&) { M; }
W std::unique_ptr<KeySource> make_stdin_keys() { M; }
W std::unique_ptr<KeySource> make_pipe_keys(int) { M; }
W std::unique_ptr<KeySource> make_terminal_keys(int) { M; }
}  // namespace host

namespace tavlo {
W Settings settings;
W void reset_settings() { M; }
W void parse_options(const std::vector<std::string>&) { M; }
W NumberRead read_number(std::string_view, std::size_t) { M; }
W void show_usage() { M; }
W FileSlot file_slots[2];
W void reset_file_slots() { M; }
W int next_match(int) { M; }
W void fatal_stop(std::string_view) { M; }
W void wait_between_pictures(bool) { M; }
W void switch_code_page(bool) { M; }
W int poll_keyboard() { M; }
W void reset_fatal_stop() { M; }
W uint8_t saved_video_mode;
W int16_t sets_shown;
W bool message_shown;
W uint16_t used_colours;
// Null at the start, like any pointer with static storage that has no initialiser, so a use before
// it is set fails without the "not built yet" line.
W uint8_t* mode_info_buffer;
W void run_viewer(const std::vector<std::string>&) { M; }
W void release_blocks() { M; }
W void reset_flow() { M; }
W void print_report(int) { M; }

W BitReader bit_reader;
namespace bits {
W void set_input(platform::FileHandle) { M; }
// __func__ leaves out the namespace, so this one reports itself only as "reset".
W void reset() { M; }
W unsigned read_bit() { M; }
W unsigned read_pair() { M; }
W uint16_t read_bits(unsigned) { M; }
W uint32_t read_long_bits(unsigned) { M; }
W uint32_t read_length() { M; }
}  // namespace bits
W PictureInfo picture_info;
W PixelWord picture_palette[256];
W MessageBuffer message_buffer;
W void reset_message_buffer() { M; }
W ScaleRatio x_scale;
W ScaleRatio y_scale;
W void read_header(bool) { M; }
W void read_extended_header() { M; }
W uint16_t apply_mm_comment(uint16_t) { M; }
W void reduce_ratio(ScaleRatio&) { M; }
W LineRing line_ring;
W bool allocate_line_ring() { M; }
W void release_line_ring() { M; }
W void clear_line_ring() { M; }
W ChainMap chain_map;
W bool allocate_chain_map() { M; }
W void release_chain_map() { M; }
W void propagate_chains(int) { M; }
W ColourCache colour_cache;
W void reset_colour_cache() { M; }
W PixelWord read_colour() { M; }
W PixelWord cache_insert(uint16_t) { M; }
W PixelWord cache_hit(uint16_t) { M; }
W void record_chain(int, int) { M; }
W int decode_picture() { M; }
W int preload_picture() { M; }
W int preload_line_step(int) { M; }

W uint16_t* ColourLookup;
W uint16_t* ColourMarks;
W bool allocate_colour_lookup() { M; }
W bool allocate_colour_marks() { M; }
W void release_colour_tables() { M; }
W PaletteEntry Palette[256];
// Sixteen bits wide, so it can hold 256, the length of Palette; a uint8_t would stop at 255.
W uint16_t PaletteSize;
W void reset_palette() { M; }
W void setup_palette(int) { M; }
W void mark_picture_palette() { M; }
W void build_optimised_palette() { M; }
W void choose_popular_colours() { M; }
W void split_colour_boxes() { M; }
W uint8_t box_split_point(const ColourBox&, Axis) { M; }
W bool box_has_colour(const ColourBox&) { M; }
W void box_representatives(const ColourBox*) { M; }
W OutputLine output_line;
W uint16_t pack_direct_pixel(unsigned, unsigned, unsigned) { M; }
W void convert_line(int) { M; }
W uint8_t nearest_palette_index(uint16_t) { M; }

W void select_screen_mode() { M; }
W int probe_vbe_mode(uint16_t) { M; }
// 32 * 64 is 2048 entries, 4096 bytes in all, zero until filled; a lookup before that reads 0 and
// gives no sign of it.
W uint16_t ProductTable[32 * 64];
W void build_product_table() { M; }
W BlendLine blend_line;
W VerticalScaling vertical_scaling;
W void start_picture_scaling(bool) { M; }
W bool next_screen_line(int) { M; }
W int scale_line() { M; }
W EmitPosition emit_position;
W void reset_emit_position() { M; }
W int emit_line(int) { M; }
W void select_bank(uint16_t) { M; }
W void clear_screen() { M; }
}  // namespace tavlo
