// The cards the emulated PC can be fitted with. A profile is what the card's
// VBE BIOS reports (and, for direct-colour modes, how it really lays pixels
// out); the awkward ones reproduce real cards that the viewer has options for.
#include <algorithm>

#include "platform/video.h"

namespace platform {

namespace {

// Builds a fixed list of card profiles from one table of standard modes. Each VBE profile runs the
// table through standard_mode, which fills in a plain card's values, and then through a small
// change function that alters the mode or drops it. The list is built on the first lookup and
// shared by every later one, so callers get references and pointers into it, not copies.
struct ModeSize {
  uint16_t number;
  uint16_t width;
  uint16_t height;
  uint8_t bits;
};

constexpr ModeSize standard_modes[] = {
    {0x101, 640, 480, 8},  {0x103, 800, 600, 8},   {0x105, 1024, 768, 8},
    {0x110, 640, 480, 15}, {0x111, 640, 480, 16},  {0x113, 800, 600, 15},
    {0x114, 800, 600, 16}, {0x116, 1024, 768, 15}, {0x117, 1024, 768, 16},
};

// A 15-bit pixel still takes two bytes, which bits / 8 would round down to one.
int bytes_per_pixel(uint8_t bits) { return bits == 8 ? 1 : 2; }

// The plain card: 64 KiB granularity, window A read/write, lines unpadded,
// 5:5:5 and 5:6:5 direct colour reported as laid out.
CardMode standard_mode(const ModeSize& size) {
  CardMode mode;
  mode.number = size.number;
  mode.width = size.width;
  mode.height = size.height;
  mode.bits_per_pixel = size.bits;
  mode.bytes_per_line = static_cast<uint16_t>(size.width * bytes_per_pixel(size.bits));
  if (size.bits == 15) {
    // Entries run red, green, blue, with positions counted from bit 0: red fills bits 10 to 14 and
    // blue bits 0 to 4.
    const uint8_t sizes[3] = {5, 5, 5}, positions[3] = {10, 5, 0};
    std::copy(sizes, sizes + 3, mode.mask_size);
    std::copy(positions, positions + 3, mode.field_position);
  } else if (size.bits == 16) {
    const uint8_t sizes[3] = {5, 6, 5}, positions[3] = {11, 5, 0};
    std::copy(sizes, sizes + 3, mode.mask_size);
    std::copy(positions, positions + 3, mode.field_position);
  }
  // The real layout is copied from the reported fields before any profile changes them, so a card
  // can misreport its fields while its pixels stay as they were.
  std::copy(mode.mask_size, mode.mask_size + 3, mode.layout_size);
  std::copy(mode.field_position, mode.field_position + 3, mode.layout_position);
  return mode;
}

// The change edits a fresh copy of each mode and returns false to leave it out; the modes kept
// stay in table order.
template <typename Change>
std::vector<CardMode> modes_with(Change change) {
  std::vector<CardMode> modes;
  for (const ModeSize& size : standard_modes) {
    CardMode mode = standard_mode(size);
    if (change(mode)) modes.push_back(mode);
  }
  return modes;
}

std::vector<CardProfile> build_profiles() {
  std::vector<CardProfile> profiles;
  // This entry must stay first, as default_card_profile returns the front of the list.
  profiles.push_back({"svga", "VBE card, window A, 64 KiB granularity, all 256/32K/64K modes", true,
                      modes_with([](CardMode&) { return true; })});
  profiles.push_back({"vga", "plain VGA without VBE: only the 320x200 mode 13h", false, {}});
  profiles.push_back({"window-b", "window A read-only, window B writable, 4 KiB granularity", true,
                      modes_with([](CardMode& mode) {
                        mode.win_a_attributes = 0x03;
                        mode.win_b_attributes = 0x07;
                        mode.granularity_kib = 4;
                        return true;
                      })});
  profiles.push_back({"no64k", "VBE card without the 64K-colour modes 111h, 114h and 117h", true,
                      modes_with([](CardMode& mode) { return mode.bits_per_pixel != 16; })});
  profiles.push_back({"zero-fields", "reports every colour field position as 0 (real 5:5:5/5:6:5)",
                      true, modes_with([](CardMode& mode) {
                        // Only the reported positions are cleared; layout_position keeps 10, 5, 0
                        // or 11, 5, 0.
                        std::fill(mode.field_position, mode.field_position + 3, 0);
                        return true;
                      })});
  profiles.push_back({"padded", "scan lines padded to a power of two bytes (1024 or 2048)", true,
                      modes_with([](CardMode& mode) {
                        uint16_t padded = 1;
                        // Stops at the first power of two that holds the line: 640 and 800 become
                        // 1024, 1280 and 1600 become 2048, while 1024 and 2048 stay unchanged.
                        while (padded < mode.bytes_per_line)
                          padded = static_cast<uint16_t>(padded * 2);
                        mode.bytes_per_line = padded;
                        return true;
                      })});
  return profiles;
}

}  // namespace

const std::vector<CardProfile>& card_profiles() {
  static const std::vector<CardProfile> profiles = build_profiles();
  return profiles;
}

// The name must match exactly, case included; an unknown one gives nullptr.
const CardProfile* find_card_profile(std::string_view name) {
  for (const CardProfile& profile : card_profiles())
    if (profile.name == name) return &profile;
  return nullptr;
}

const CardProfile& default_card_profile() { return card_profiles().front(); }

}  // namespace platform
