// The video card: the BIOS and VBE services the viewer calls, 4 MiB of video
// memory seen through the A000h window, and the 256-register DAC.
//
// On the real card the window at A000h shows a 64 KiB slice of video memory
// starting at (window position x granularity); a card may have two windows,
// one for reading and one for writing, and the viewer's writes land in the
// writable one. Memory carries 64 KiB of slack past its end, so a window can
// sit anywhere in memory and take 64 KiB of writes without a check per pixel;
// a window placed beyond memory writes into a scratch slice nobody shows.
#include "platform/video.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "platform/host_hooks.h"

namespace platform {

namespace {

// Mode 13h: 320 x 200, one byte a pixel, no banking.
const CardMode mode_13h = [] {
  CardMode mode;
  mode.number = 0x13;
  mode.width = 320;
  mode.height = 200;
  mode.bytes_per_line = 320;
  return mode;
}();

constexpr uint8_t text_mode_3 = 0x03;

constexpr std::size_t memory_bytes = video_memory_size + window_size;

struct FreeMemory {
  void operator()(uint8_t* memory) const { std::free(memory); }
};

// Zeroed memory the host touches only where it is drawn on: a run that never
// draws, or draws little, does not pay for 4 MiB.
std::unique_ptr<uint8_t[], FreeMemory> allocate_memory(std::size_t bytes = memory_bytes) {
  auto* memory = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (!memory) throw std::bad_alloc();
  return std::unique_ptr<uint8_t[], FreeMemory>(memory);
}

struct Card {
  CardProfile profile;
  std::unique_ptr<uint8_t[], FreeMemory> memory = allocate_memory();
  // Memory past this offset has not been written since it was last cleared:
  // it is zero, and a clear stops here.
  std::size_t written_end = 0;
  // A clear zeroes memory when it is next used, not at once: a run's last
  // mode set, back to text, is never followed by a look at memory. Until
  // then the memory below this offset still holds what was written there.
  std::size_t clear_pending_end = 0;
  std::unique_ptr<uint8_t[], FreeMemory> scratch;  // made when first written
  std::array<uint8_t, 768> dac{};
  uint16_t mode = text_mode_3;
  bool text = true;
  const CardMode* vbe = nullptr;  // the VBE mode set, if any (into profile.modes)
  uint16_t window_position[2] = {0, 0};
  ServiceCounts counts;
};

Card& card() {
  static Card instance = [] {
    Card fresh;
    fresh.profile = default_card_profile();
    return fresh;
  }();
  return instance;
}

void clear_memory(Card& c) {
  c.clear_pending_end = std::max(c.clear_pending_end, c.written_end);
  c.written_end = 0;
}

// The memory, with the clear pending done: every way into memory goes through here.
uint8_t* memory(Card& c) {
  if (c.clear_pending_end != 0) {
    std::memset(c.memory.get(), 0, c.clear_pending_end);
    c.clear_pending_end = 0;
  }
  return c.memory.get();
}

// Memory of the screen about to be drawn on is mapped in one call rather than
// a page fault as each of its pages is first written (a 640 x 480 screen of
// 16-bit pixels is 150 pages). Only what the mode shows: the viewer does not
// draw past it. It is advice; where the kernel does not take it, pages fault
// in as before.
void populate(const Card& c, std::size_t from, std::size_t to) {
#ifdef MADV_POPULATE_WRITE
  const CardMode* mode = graphics_mode();
  if (!mode) return;
  to = std::min(to, screen_bytes(*mode));
  if (from >= to) return;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(c.memory.get() + from) & ~(page - 1);
  madvise(reinterpret_cast<void*>(start), reinterpret_cast<uintptr_t>(c.memory.get() + to) - start,
          MADV_POPULATE_WRITE);
#else
  (void)c, (void)from, (void)to;
#endif
}

// Where in memory the viewer's writes through the window land, or nullopt
// when they go to the scratch slice.
std::optional<std::size_t> written_window(const Card& c) {
  if (!c.vbe) return 0;  // BIOS modes show memory from its start
  uint8_t window;
  if (c.vbe->win_a_attributes & 0x04)
    window = 0;
  else if (c.vbe->win_b_attributes & 0x04)
    window = 1;
  else
    return std::nullopt;  // no writable window: writes go nowhere
  const uint32_t base = window_base(window);
  if (base > video_memory_size) return std::nullopt;
  return base;
}

bool is_text_mode(uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

bool is_known_bios_mode(uint8_t mode) { return is_text_mode(mode) || mode == 0x13; }

const CardMode* find_vbe_mode(uint16_t number) {
  for (const CardMode& mode : card().profile.modes)
    if (mode.number == number) return &mode;
  return nullptr;
}

// Every mode set runs between the host's two hooks, so a display can show
// the last frame of the old mode and then switch to the new one.
template <typename Change>
void change_mode(bool clear, Change change) {
  if (host_hooks().before_mode_change) host_hooks().before_mode_change();
  Card& c = card();
  change(c);
  c.window_position[0] = c.window_position[1] = 0;
  if (clear) clear_memory(c);
  if (host_hooks().after_mode_change) host_hooks().after_mode_change();
}

void set_bios_mode(uint8_t number, bool clear) {
  change_mode(clear, [number](Card& c) {
    c.mode = number;
    c.text = is_text_mode(number);
    c.vbe = nullptr;
  });
}

void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void fill_mode_info(const CardMode& mode, uint8_t* info) {
  const bool direct = mode.bits_per_pixel > 8;
  std::memset(info, 0, 256);
  put16(info + 0x00, 0x001B);  // supported, extended information, colour, graphics
  info[0x02] = mode.win_a_attributes;
  info[0x03] = mode.win_b_attributes;
  put16(info + 0x04, mode.granularity_kib);
  put16(info + 0x06, 64);  // window size, KiB
  put16(info + 0x08, (mode.win_a_attributes & 1) ? 0xA000 : 0);
  put16(info + 0x0A, (mode.win_b_attributes & 1) ? 0xA000 : 0);
  // 0Ch: the far pointer to the window function stays 0: only int 10h is offered.
  put16(info + 0x10, mode.bytes_per_line);
  put16(info + 0x12, mode.width);
  put16(info + 0x14, mode.height);
  info[0x16] = 8;  // character cell
  info[0x17] = 16;
  info[0x18] = 1;  // planes
  info[0x19] = mode.bits_per_pixel;
  info[0x1A] = 1;               // banks
  info[0x1B] = direct ? 6 : 4;  // direct colour or packed pixel
  info[0x1C] = 0;               // bank size
  const std::size_t page = static_cast<std::size_t>(mode.bytes_per_line) * mode.height;
  const std::size_t pages = page ? video_memory_size / page : 1;
  info[0x1D] = static_cast<uint8_t>(std::clamp<std::size_t>(pages, 1, 256) - 1);
  info[0x1E] = 1;
  for (int channel = 0; channel < 3; ++channel) {
    info[0x1F + 2 * channel] = mode.mask_size[channel];
    info[0x20 + 2 * channel] = mode.field_position[channel];
  }
  if (mode.bits_per_pixel == 15) {  // the spare top bit
    info[0x25] = 1;
    info[0x26] = 15;
  }
}

}  // namespace

void install_card(const CardProfile& profile) {
  Card& c = card();
  c.profile = profile;
  clear_memory(c);
  c.dac.fill(0);
  c.mode = text_mode_3;
  c.text = true;
  c.vbe = nullptr;
  c.window_position[0] = c.window_position[1] = 0;
  c.counts = {};
}

uint8_t video_get_mode() {
  Card& c = card();
  ++c.counts.get_mode;
  // In a VBE mode a BIOS has no mode byte of its own to give; this card
  // answers with the low byte of the VBE number.
  return static_cast<uint8_t>(c.mode & 0xFF);
}

void video_set_mode(uint8_t mode) {
  ++card().counts.set_mode;
  const uint8_t number = mode & 0x7F;
  // A mode the BIOS does not know leaves everything as it was.
  if (!is_known_bios_mode(number)) return;
  set_bios_mode(number, (mode & 0x80) == 0);
}

void video_set_dac_block(uint16_t first, uint16_t count, const uint8_t* rgb) {
  Card& c = card();
  ++c.counts.set_dac_block;
  for (unsigned i = 0; i < count && first + i < 256u; ++i)
    for (int k = 0; k < 3; ++k) c.dac[(first + i) * 3 + k] = rgb[i * 3 + k] & 0x3F;
}

void video_write_pixel(uint8_t colour, uint8_t page, uint16_t column, uint16_t row) {
  (void)page;  // the viewer draws on page 0 only, the one every mode here has
  Card& c = card();
  ++c.counts.write_pixel;
  const CardMode* mode = graphics_mode();
  if (!mode || mode->bits_per_pixel != 8) return;
  if (column >= mode->width || row >= mode->height) return;
  const std::size_t offset = static_cast<std::size_t>(row) * mode->bytes_per_line + column;
  if (offset >= video_memory_size) return;
  memory(c)[offset] = colour;
  c.written_end = std::max(c.written_end, offset + 1);
}

uint16_t vbe_get_mode_info(uint16_t mode, uint8_t* info) {
  Card& c = card();
  ++c.counts.vbe_mode_info;
  if (!c.profile.has_vbe) return 0x4F01;  // no VBE: AX comes back as it went in
  const CardMode* offered = find_vbe_mode(mode);
  if (!offered) return 0x014F;
  fill_mode_info(*offered, info);
  return 0x004F;
}

uint16_t vbe_set_mode(uint16_t mode) {
  Card& c = card();
  ++c.counts.vbe_set_mode;
  if (!c.profile.has_vbe) return 0x4F02;
  const bool clear = (mode & 0x8000) == 0;
  if (mode & 0x4000) return 0x014F;  // no linear frame buffer on this card
  const uint16_t number = mode & 0x3FFF;
  if (number < 0x100) {  // VBE also sets the standard BIOS modes
    if (!is_known_bios_mode(static_cast<uint8_t>(number))) return 0x014F;
    set_bios_mode(static_cast<uint8_t>(number), clear);
    return 0x004F;
  }
  const CardMode* offered = find_vbe_mode(number);
  if (!offered) return 0x014F;
  change_mode(clear, [offered, number](Card& changed) {
    changed.mode = number;
    changed.text = false;
    changed.vbe = offered;
  });
  return 0x004F;
}

uint16_t vbe_set_window(uint8_t window, uint16_t position) {
  Card& c = card();
  ++c.counts.vbe_set_window;
  if (!c.profile.has_vbe) return 0x4F05;
  if (window > 1) return 0x014F;
  c.window_position[window] = position;
  return 0x004F;
}

uint32_t window_base(uint8_t window) {
  const Card& c = card();
  if (!c.vbe || window > 1) return 0;  // BIOS modes have no banking
  const uint64_t base = uint64_t{c.window_position[window]} * c.vbe->granularity_kib * 1024u;
  return static_cast<uint32_t>(std::min<uint64_t>(base, std::numeric_limits<uint32_t>::max()));
}

uint8_t* video_window() {
  Card& c = card();
  const std::optional<std::size_t> base = written_window(c);
  if (!base) {
    if (!c.scratch) c.scratch = allocate_memory(window_size);
    return c.scratch.get();
  }
  // The viewer may write all 64 KiB of the window it is handed.
  if (*base + window_size > c.written_end)
    populate(c, std::max(*base, c.written_end), *base + window_size);
  c.written_end = std::max(c.written_end, *base + window_size);
  return memory(c) + *base;
}

void clear_window() {
  const Card& c = card();
  const std::optional<std::size_t> base = written_window(c);
  if (base && *base >= c.written_end) return;  // zero already
  std::memset(video_window(), 0, window_size);
}

const ServiceCounts& service_counts() { return card().counts; }
void reset_service_counts() { card().counts = {}; }

bool video_in_text_mode() { return card().text; }
uint16_t current_video_mode() { return card().mode; }

std::size_t line_pixels_in(const CardMode& mode, std::size_t size, std::size_t y) {
  const std::size_t pixel_bytes = mode.bits_per_pixel > 8 ? 2 : 1;
  const std::size_t line = y * mode.bytes_per_line;
  return std::min(std::size_t{mode.width}, line < size ? (size - line) / pixel_bytes : 0);
}

std::size_t screen_bytes(const CardMode& mode) {
  if (mode.height == 0) return 0;
  const std::size_t pixel_bytes = mode.bits_per_pixel > 8 ? 2 : 1;
  return std::min(video_memory_size,
                  std::size_t{mode.bytes_per_line} * (mode.height - 1u) + pixel_bytes * mode.width);
}

const CardMode* graphics_mode() {
  const Card& c = card();
  if (c.text) return nullptr;
  return c.vbe ? c.vbe : &mode_13h;
}

const uint8_t* video_memory() { return memory(card()); }
const uint8_t* dac_registers() { return card().dac.data(); }

}  // namespace platform
