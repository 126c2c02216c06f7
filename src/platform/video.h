// The emulated video card: video BIOS (int 10h) and VESA BIOS Extension
// services, video memory behind the A000h window, and the DAC.
//
// A real super-VGA card answers the BIOS and VBE calls out of its ROM and
// shows a 64 KiB slice of its memory at segment A000h; which slice is set by
// the VBE window control. Here the card's capabilities are data (a
// CardProfile), its memory is a flat array, and scan-out turns that memory into
// an RGB frame by the mode's own pixel layout, never by the viewer's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One VBE mode as the card offers it.
struct CardMode {
  uint16_t number = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bits_per_pixel = 8;       // 8, 15 or 16
  uint16_t bytes_per_line = 0;      // may be padded beyond width x bytes per pixel
  uint8_t win_a_attributes = 0x07;  // bit 0 supported, bit 1 readable, bit 2 writable
  uint8_t win_b_attributes = 0x00;
  uint16_t granularity_kib = 64;
  // Red, green, blue, as the mode information block reports them.
  uint8_t mask_size[3] = {0, 0, 0};
  uint8_t field_position[3] = {0, 0, 0};
  // Red, green, blue: where the card really takes each field from when it
  // scans a direct-colour mode out (low bit position, width in bits).
  uint8_t layout_position[3] = {0, 0, 0};
  uint8_t layout_size[3] = {0, 0, 0};
};

struct CardProfile {
  std::string name;
  std::string description;
  bool has_vbe = true;
  std::vector<CardMode> modes;
};

// The named profiles users choose with TAVLO_CARD; "svga" is the default.
const std::vector<CardProfile>& card_profiles();
const CardProfile* find_card_profile(std::string_view name);
const CardProfile& default_card_profile();

// Powers the card on with a profile: text mode 3, memory and DAC cleared,
// both windows at position 0, service counts at 0.
void install_card(const CardProfile& profile);

constexpr std::size_t video_memory_size = 4u * 1024u * 1024u;
constexpr std::size_t window_size = 65536;

// Video BIOS services.
uint8_t video_get_mode();                                 // 0Fh: AL
void video_set_mode(uint8_t mode);                        // 00h
void video_set_dac_block(uint16_t first, uint16_t count,  // 1012h: 3 bytes a register,
                         const uint8_t* rgb);             // 6-bit values
void video_write_pixel(uint8_t colour, uint8_t page,      // 0Ch
                       uint16_t column, uint16_t row);

// VBE services; each returns AX (4Fh in AL when supported, AH 0 on success).
uint16_t vbe_get_mode_info(uint16_t mode, uint8_t* info);    // 4F01h: 256-byte block
uint16_t vbe_set_mode(uint16_t mode);                        // 4F02h
uint16_t vbe_set_window(uint8_t window, uint16_t position);  // 4F05h, set

// The A000h window as the viewer writes it: 64 KiB, addressed by 16-bit
// offsets. The pointer is valid until the next window or mode change.
uint8_t* video_window();
// Zeroes the window, as the viewer's clearing of the screen does, at no cost
// where memory is known to be zero.
void clear_window();

// Counts of every service call, for tests.
struct ServiceCounts {
  int get_mode = 0;
  int set_mode = 0;
  int set_dac_block = 0;
  int write_pixel = 0;
  int vbe_mode_info = 0;
  int vbe_set_mode = 0;
  int vbe_set_window = 0;
};
const ServiceCounts& service_counts();
void reset_service_counts();

// What the card shows, for the host.
struct Frame {
  int width = 0;
  int height = 0;
  int pitch = 0;             // bytes per row of rgb
  std::vector<uint8_t> rgb;  // RGB888, row after row
};

bool video_in_text_mode();
uint16_t current_video_mode();  // the BIOS or VBE mode number set last
// The layout of the graphics mode showing, mode 13h included; nullptr in a
// text mode.
const CardMode* graphics_mode();
// The bytes of memory a mode's lines take from its start, as far as there is
// memory: what the viewer draws on and what a copy of the screen holds.
std::size_t screen_bytes(const CardMode& mode);
// How many of line y's pixels lie in memory of size bytes from the start;
// those beyond it show black.
std::size_t line_pixels_in(const CardMode& mode, std::size_t size, std::size_t y);
void scan_out(Frame& frame);  // graphics modes; a text mode gives 0 x 0
int scan_out_count();         // frames scanned out since the program began, for tests

// What scan-out reads, copied: the mode showing, the DAC and the bytes of
// memory its lines take, so that the screen can be scanned out later or on
// another thread while the memory changes. Copying costs a fraction of a
// scan-out.
struct Screen {
  CardMode mode;
  uint8_t dac[768] = {};
  std::vector<uint8_t> memory;  // from the start of video memory
};
bool copy_screen(Screen& screen);  // false, and nothing copied, in a text mode
// The screen's pixels as RGB888, mode.width x 3 bytes a row, row y at
// rgb + y * stride: the frame scan_out(Frame&) gives at the time of the copy.
void scan_out(const Screen& screen, uint8_t* rgb, std::size_t stride);
// Its rows [first, last) alone, row first at rgb.
void scan_out_rows(const Screen& screen, std::size_t first, std::size_t last, uint8_t* rgb,
                   std::size_t stride);
uint8_t dac_widen(uint8_t six_bit);  // a 6-bit DAC value on the 8-bit scale

// Direct access for tests and scan-out: the whole video memory and the DAC.
// The memory is shown as it is until the next mode set or power-on, whose
// clear it sees only when asked again.
const uint8_t* video_memory();
const uint8_t* dac_registers();        // 256 x red, green, blue, 6-bit values
uint32_t window_base(uint8_t window);  // byte offset in video memory of a window

}  // namespace platform
