/*
 * Drives the emulated graphics card through its BIOS and VBE calls and checks the mode blocks,
 * memory, colour registers and scanned-out pictures. A test installs a card profile, which powers
 * the card on afresh, sets a mode, writes through the 64 KiB window or the pixel call, and then
 * looks at video memory directly or scans it out to RGB. The card, its service counts and the
 * hooks are shared by the process, so the order is install, mode, window, write. Several tests
 * alter a copy of a profile to reach layouts and line lengths that the named cards lack.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "platform/cpu.h"
#include "platform/host_hooks.h"

namespace {

using platform::vbe_get_mode_info;

// A missing name is recorded as a failure, but the default card is returned so that the caller
// still has a valid reference.
const platform::CardProfile& profile(const char* name) {
  const platform::CardProfile* found = platform::find_card_profile(name);
  EXPECT_NE(found, nullptr) << name;
  return found ? *found : platform::default_card_profile();
}

// Words in the mode block are stored low byte first.
uint16_t word_at(const uint8_t* info, int offset) { return info[offset] | (info[offset + 1] << 8); }

struct ModeInfoCase {
  const char* card;
  uint16_t mode;
  // The AX value of the call: 0x004F is success, and with any other value the fields below are not
  // looked at.
  uint16_t ax;
  // Expected block fields when the call succeeds.
  uint8_t win_a, win_b;
  // Granularity is in KiB, the step by which a window position moves.
  uint16_t granularity, bytes_per_line, width, height;
  uint8_t bits, memory_model;
  uint8_t masks[6];  // red size, position, green size, position, blue size, position
};

// Leaves the expected fields at zero, which is enough because the test returns before reading them
// when the call fails.
ModeInfoCase refused(const char* card, uint16_t mode, uint16_t ax) {
  ModeInfoCase c{};
  c.card = card;
  c.mode = mode;
  c.ax = ax;
  return c;
}

class ModeInfo : public testing::TestWithParam<ModeInfoCase> {};

TEST_P(ModeInfo, BlockHoldsTheCardsAnswer) {
  const ModeInfoCase& c = GetParam();
  platform::install_card(profile(c.card));
  std::array<uint8_t, 256> info;
  // A filler that is not zero shows two things: that a failed call wrote nothing, and that a good
  // one really zeroed the tail of the block.
  info.fill(0xEE);
  const uint16_t ax = vbe_get_mode_info(c.mode, info.data());
  EXPECT_EQ(ax, c.ax);
  if (ax != 0x004F) {
    EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0xEE; }))
        << "a failed call leaves the buffer alone";
    return;
  }
  EXPECT_EQ(info[0x00] & 0x01, 1) << "mode supported";
  EXPECT_EQ(info[0x02], c.win_a);
  EXPECT_EQ(info[0x03], c.win_b);
  EXPECT_EQ(word_at(info.data(), 0x04), c.granularity);
  // The window is 64 KiB whatever the granularity, and it lies at segment A000h.
  EXPECT_EQ(word_at(info.data(), 0x06), 64);
  EXPECT_EQ(word_at(info.data(), 0x08), 0xA000);
  EXPECT_EQ(word_at(info.data(), 0x10), c.bytes_per_line);
  EXPECT_EQ(word_at(info.data(), 0x12), c.width);
  EXPECT_EQ(word_at(info.data(), 0x14), c.height);
  EXPECT_EQ(info[0x18], 1);
  EXPECT_EQ(info[0x19], c.bits);
  EXPECT_EQ(info[0x1B], c.memory_model);
  EXPECT_EQ(info[0x1E], 1);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(info[0x1F + k], c.masks[k]) << "mask byte " << k;
  // From 0x32 to the end of the 256 bytes the block must be cleared, not left as the caller had
  // it.
  EXPECT_TRUE(std::all_of(info.begin() + 0x32, info.end(), [](uint8_t b) { return b == 0; }));
}

// The cards differ in what they report. "window-b" has a window A without the write bit (0x03) and
// a writable B (0x07), in 4 KiB steps. "zero-fields" gives every mask position as 0. "padded" has
// lines longer than the pixels need: mode 0x111 takes 640 x 2 = 1280 bytes but reports 2048. "vga"
// has no VBE, so AX comes back as the call's own number.
INSTANTIATE_TEST_SUITE_P(
    Cards, ModeInfo,
    testing::Values(
        ModeInfoCase{
            "svga", 0x101, 0x004F, 0x07, 0x00, 64, 640, 640, 480, 8, 4, {0, 0, 0, 0, 0, 0}},
        ModeInfoCase{"svga", 0x103, 0x004F, 0x07, 0x00, 64, 800, 800, 600, 8, 4, {}},
        ModeInfoCase{"svga", 0x105, 0x004F, 0x07, 0x00, 64, 1024, 1024, 768, 8, 4, {}},
        ModeInfoCase{
            "svga", 0x110, 0x004F, 0x07, 0x00, 64, 1280, 640, 480, 15, 6, {5, 10, 5, 5, 5, 0}},
        ModeInfoCase{
            "svga", 0x111, 0x004F, 0x07, 0x00, 64, 1280, 640, 480, 16, 6, {5, 11, 6, 5, 5, 0}},
        ModeInfoCase{
            "svga", 0x114, 0x004F, 0x07, 0x00, 64, 1600, 800, 600, 16, 6, {5, 11, 6, 5, 5, 0}},
        ModeInfoCase{
            "svga", 0x117, 0x004F, 0x07, 0x00, 64, 2048, 1024, 768, 16, 6, {5, 11, 6, 5, 5, 0}},
        refused("svga", 0x100, 0x014F), refused("vga", 0x101, 0x4F01),
        ModeInfoCase{"window-b", 0x103, 0x004F, 0x03, 0x07, 4, 800, 800, 600, 8, 4, {}},
        refused("no64k", 0x111, 0x014F), refused("no64k", 0x114, 0x014F),
        refused("no64k", 0x117, 0x014F),
        ModeInfoCase{
            "no64k", 0x116, 0x004F, 0x07, 0x00, 64, 2048, 1024, 768, 15, 6, {5, 10, 5, 5, 5, 0}},
        ModeInfoCase{"zero-fields",
                     0x111,
                     0x004F,
                     0x07,
                     0x00,
                     64,
                     1280,
                     640,
                     480,
                     16,
                     6,
                     {5, 0, 6, 0, 5, 0}},
        ModeInfoCase{"zero-fields",
                     0x113,
                     0x004F,
                     0x07,
                     0x00,
                     64,
                     1600,
                     800,
                     600,
                     15,
                     6,
                     {5, 0, 5, 0, 5, 0}},
        ModeInfoCase{"padded", 0x101, 0x004F, 0x07, 0x00, 64, 1024, 640, 480, 8, 4, {}},
        ModeInfoCase{
            "padded", 0x111, 0x004F, 0x07, 0x00, 64, 2048, 640, 480, 16, 6, {5, 11, 6, 5, 5, 0}},
        ModeInfoCase{"padded", 0x103, 0x004F, 0x07, 0x00, 64, 1024, 800, 600, 8, 4, {}}));

TEST(CardProfiles, NamedProfilesExistAndSvgaIsTheDefault) {
  EXPECT_EQ(platform::default_card_profile().name, "svga");
  for (const char* name : {"svga", "vga", "window-b", "no64k", "zero-fields", "padded"}) {
    const platform::CardProfile* card = platform::find_card_profile(name);
    ASSERT_NE(card, nullptr) << name;
    EXPECT_FALSE(card->description.empty()) << name;
  }
  // Profile names are matched with regard to case.
  EXPECT_EQ(platform::find_card_profile("SVGA"), nullptr);
  EXPECT_FALSE(profile("vga").has_vbe);
}

TEST(Card, PowersOnInTextModeWithMemoryAndDacCleared) {
  platform::install_card(profile("svga"));
  platform::video_set_mode(0x13);
  // Memory, DAC and mode are all changed first, so that the second install has something to undo.
  platform::video_window()[10] = 9;
  const uint8_t grey[3] = {1, 2, 3};
  platform::video_set_dac_block(0, 1, grey);
  platform::install_card(profile("svga"));
  EXPECT_TRUE(platform::video_in_text_mode());
  EXPECT_EQ(platform::current_video_mode(), 3);
  EXPECT_EQ(platform::video_memory()[10], 0);
  // Index 2 is the blue of register 0, which was loaded with 3 above.
  EXPECT_EQ(platform::dac_registers()[2], 0);
  // The mode set before the second install is no longer counted: powering on also resets the
  // counts.
  EXPECT_EQ(platform::service_counts().set_mode, 0);
  platform::Frame frame;
  // A width that is already wrong shows that scan-out resets the frame in a text mode instead of
  // leaving it untouched.
  frame.width = 5;
  platform::scan_out(frame);
  EXPECT_EQ(frame.width, 0);
  EXPECT_EQ(frame.height, 0);
  EXPECT_TRUE(frame.rgb.empty());
}

TEST(Card, BiosModeSetClearsUnlessBitSevenAndIgnoresUnknownModes) {
  platform::install_card(profile("svga"));
  int before = 0, after = 0;
  platform::HostHooks hooks;
  hooks.before_mode_change = [&] { ++before; };
  hooks.after_mode_change = [&] { ++after; };
  platform::set_host_hooks(hooks);

  platform::video_set_mode(0x13);
  EXPECT_FALSE(platform::video_in_text_mode());
  EXPECT_EQ(platform::video_get_mode(), 0x13);
  platform::video_window()[100] = 7;
  // The mode kept is 0x13, without bit 7, as the reads below show.
  platform::video_set_mode(0x93);  // bit 7: keep memory
  EXPECT_EQ(platform::video_memory()[100], 7);
  EXPECT_EQ(platform::video_get_mode(), 0x13);
  platform::video_set_mode(0x42);  // no such mode: nothing changes
  EXPECT_EQ(platform::current_video_mode(), 0x13);
  EXPECT_EQ(platform::video_memory()[100], 7);
  platform::video_set_mode(0x03);
  EXPECT_TRUE(platform::video_in_text_mode());
  EXPECT_EQ(platform::video_memory()[100], 0);
  // The hooks ran for 0x13, 0x93 and 0x03 but not for the unknown 0x42. The service count below
  // includes that call, hence 4.
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(platform::service_counts().set_mode, 4);
  EXPECT_EQ(platform::service_counts().get_mode, 2);
  platform::set_host_hooks({});
}

TEST(Card, VbeModeSetClearsMemoryUnlessAsked) {
  platform::install_card(profile("svga"));
  EXPECT_EQ(platform::vbe_set_mode(0x111), 0x004F);
  EXPECT_EQ(platform::current_video_mode(), 0x111);
  EXPECT_EQ(platform::video_get_mode(), 0x11) << "the low byte of the VBE mode";
  platform::video_window()[0] = 5;
  // Bit 15 is the VBE form of "keep memory"; the mode itself is still 0x111.
  EXPECT_EQ(platform::vbe_set_mode(0x8111), 0x004F);
  EXPECT_EQ(platform::video_memory()[0], 5);
  EXPECT_EQ(platform::vbe_set_mode(0x111), 0x004F);
  EXPECT_EQ(platform::video_memory()[0], 0);
  EXPECT_EQ(platform::vbe_set_mode(0x150), 0x014F);
  // A refused mode leaves the current one in place, though the call is counted.
  EXPECT_EQ(platform::current_video_mode(), 0x111);
  EXPECT_EQ(platform::service_counts().vbe_set_mode, 4);
}

// A clear covers only what was written since the last one: every way of
// writing, as far out as it reaches, is cleared by every mode set and power-on.
TEST(Card, ClearsEveryByteWrittenHoweverFarOut) {
  // Behind video memory lies one more window of slack, which takes writes from windows placed past
  // the end. The clears must cover it too.
  const std::size_t all = platform::video_memory_size + platform::window_size;
  const std::function<void()> writes[] = {
      [] {
        platform::video_set_mode(0x13);
        std::memset(platform::video_window(), 1, platform::window_size);
      },
      [] {
        platform::vbe_set_mode(0x117);
        // Memory is 64 banks of 64 KiB, so bank 63 ends exactly at its end and position 64 begins
        // in the slack.
        platform::vbe_set_window(0, 63);  // the last bank
        std::memset(platform::video_window(), 2, platform::window_size);
        platform::vbe_set_window(0, 64);  // the slack past memory
        std::memset(platform::video_window(), 3, platform::window_size);
      },
      [] {
        platform::vbe_set_mode(0x105);
        // This write does not go through the window. It lands at 767 * 1024 + 1023 = 786431, in
        // bank 11, while the window is still at bank 0, so a record of written bytes kept only by
        // window position would miss it.
        platform::video_write_pixel(4, 0, 1023, 767);
      },
  };
  const std::function<void()> clears[] = {
      [] { platform::vbe_set_mode(0x101); },
      [] { platform::video_set_mode(0x03); },
      [] { platform::install_card(profile("svga")); },
  };
  for (std::size_t w = 0; w < std::size(writes); ++w) {
    for (std::size_t c = 0; c < std::size(clears); ++c) {
      // Each pair of write and clear starts from a fresh card, so nothing left by one pair can
      // hide a fault in the next.
      platform::install_card(profile("svga"));
      writes[w]();
      // Makes sure the write left something; otherwise the check after the clear would pass
      // without proving anything.
      ASSERT_NE(std::count(platform::video_memory(), platform::video_memory() + all, 0), all);
      clears[c]();
      EXPECT_EQ(std::count(platform::video_memory(), platform::video_memory() + all, 0), all)
          << "write " << w << ", clear " << c;
    }
  }
}

// The viewer's own clearing through the window, and writes after a mode
// set's clear, see memory as all zeros whatever was written before.
TEST(Card, ClearingTheWindowAndWritingAfterAClearLeaveOnlyTheNewBytes) {
  const std::size_t all = platform::video_memory_size + platform::window_size;
  auto zeros = [all] {
    return std::count(platform::video_memory(), platform::video_memory() + all, 0);
  };
  platform::install_card(profile("svga"));
  platform::vbe_set_mode(0x111);
  platform::vbe_set_window(0, 1);
  std::memset(platform::video_window(), 5, platform::window_size);
  platform::vbe_set_mode(0x8111);  // memory kept
  // Only bank 1 holds bytes; banks 2 and 0 are clean already, and clearing them must do no harm to
  // the others. The mode set moved the window back to 0, so each bank is selected again.
  for (const uint16_t bank : {2, 1, 0}) {
    platform::vbe_set_window(0, bank);
    platform::clear_window();
  }
  EXPECT_EQ(zeros(), all);

  platform::vbe_set_window(0, 1);
  std::memset(platform::video_window(), 6, platform::window_size);
  // This set clears memory, so the window clears that follow work on memory that is zero already.
  platform::vbe_set_mode(0x111);
  for (const uint16_t bank : {0, 1}) {
    platform::vbe_set_window(0, bank);
    platform::clear_window();
  }
  // The loop left the window at bank 1, so the byte lands at 65536 + 1. It has to survive as the
  // single byte that is not zero, which shows that clearing does not reach later writes.
  platform::video_window()[1] = 9;
  EXPECT_EQ(zeros(), all - 1);
  EXPECT_EQ(platform::video_memory()[platform::window_size + 1], 9);
}

TEST(Card, WithoutVbeEveryVbeCallLeavesAxAsItCame) {
  platform::install_card(profile("vga"));
  std::array<uint8_t, 256> info{};
  // With no VBE nothing answers, and AX keeps the function number 4F01h. A caller tells this from
  // a refusal by AL, which is 4Fh whenever VBE is there.
  EXPECT_EQ(vbe_get_mode_info(0x101, info.data()) & 0xFF, 0x01) << "AL is not 4Fh";
  EXPECT_EQ(platform::vbe_set_mode(0x101), 0x4F02);
  EXPECT_EQ(platform::vbe_set_window(0, 1), 0x4F05);
  EXPECT_TRUE(platform::video_in_text_mode());
  // Calls that nothing answered are counted all the same.
  EXPECT_EQ(platform::service_counts().vbe_mode_info, 1);
  EXPECT_EQ(platform::service_counts().vbe_set_window, 1);
}

struct WindowCase {
  const char* card;
  uint16_t mode;
  uint8_t window;
  // In units of the card's granularity, not bytes: 16 on a card with 4 KiB steps is 16 * 4096 =
  // 65536.
  uint16_t position;
  uint32_t base;  // where writes through A000h land
};

class WindowWrites : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowWrites, LandAtTheWritableWindowsPosition) {
  const WindowCase& c = GetParam();
  platform::install_card(profile(c.card));
  ASSERT_EQ(platform::vbe_set_mode(c.mode), 0x004F);
  // The call succeeds even for a window that can't be written; the last case relies on this.
  EXPECT_EQ(platform::vbe_set_window(c.window, c.position), 0x004F);
  uint8_t* window = platform::video_window();
  window[0] = 0x11;
  // The first and last bytes together show that the whole 64 KiB maps to one unbroken run of
  // memory.
  window[0xFFFF] = 0x22;
  EXPECT_EQ(platform::video_memory()[c.base], 0x11);
  EXPECT_EQ(platform::video_memory()[c.base + 0xFFFF], 0x22);
}

// Bank 23 is the last that mode 0x117 shows: 2048 * 768 bytes are 24 banks. With 4 KiB steps the
// same place is 16 * 23 = 368.
INSTANTIATE_TEST_SUITE_P(Cards, WindowWrites,
                         testing::Values(WindowCase{"svga", 0x101, 0, 0, 0},
                                         WindowCase{"svga", 0x101, 0, 4, 4 * 65536},
                                         WindowCase{"svga", 0x117, 0, 23, 23 * 65536},
                                         // 4 KiB units: bank 1 is position 16
                                         WindowCase{"window-b", 0x101, 1, 16, 65536},
                                         WindowCase{"window-b", 0x117, 1, 16 * 23, 23 * 65536},
                                         // window A is read-only there: writes stay at B
                                         WindowCase{"window-b", 0x101, 0, 16, 0}));

TEST(Card, WindowMovesAreCountedAndModeSetsPutWindowsBackAtZero) {
  platform::install_card(profile("svga"));
  platform::vbe_set_mode(0x101);
  platform::vbe_set_window(0, 3);
  EXPECT_EQ(platform::window_base(0), 3u * 65536);
  // There are only windows 0 and 1. The refused call still counts, so the total below is 2.
  EXPECT_EQ(platform::vbe_set_window(2, 3), 0x014F);
  EXPECT_EQ(platform::service_counts().vbe_set_window, 2);
  platform::vbe_set_mode(0x101);
  EXPECT_EQ(platform::window_base(0), 0u);
}

TEST(Card, WindowPlacedPastMemoryIsHarmless) {
  for (const char* card : {"svga", "window-b"}) {
    platform::install_card(profile(card));
    platform::vbe_set_mode(0x101);
    // Bit 0x04 of the attributes means writable: 0x07 has it, so window A is used, and 0x03 lacks
    // it, so window B is.
    const uint8_t writable = profile(card).modes[0].win_a_attributes & 0x04 ? 0 : 1;
    // Both positions lie far past the 4 MiB of memory even in 4 KiB steps: 0x8000 * 4096 is 128
    // MiB. In 64 KiB steps 0xFFFF comes close to the limit of 32 bits.
    for (uint16_t position : {uint16_t{0xFFFF}, uint16_t{0x8000}}) {
      platform::vbe_set_window(writable, position);
      std::memset(platform::video_window(), 0x5A, platform::window_size);
    }
    const uint8_t* memory = platform::video_memory();
    // The writes may not wrap round into real memory; the slack behind it is not looked at here.
    EXPECT_TRUE(std::all_of(memory, memory + platform::video_memory_size, [](uint8_t b) {
      return b == 0;
    })) << card;
  }
}

TEST(Card, WindowAtTheVeryEndOfMemoryTakesAWholeWindow) {
  platform::install_card(profile("svga"));
  platform::vbe_set_mode(0x117);
  platform::vbe_set_window(0, 63);  // the last 64 KiB of memory
  std::memset(platform::video_window(), 0x33, platform::window_size);
  EXPECT_EQ(platform::video_memory()[platform::video_memory_size - 1], 0x33);
  platform::vbe_set_window(0, 64);  // just past it: the slack takes the writes
  std::memset(platform::video_window(), 0x44, platform::window_size);
  // Still 0x33: the window at position 64 begins one byte after this one.
  EXPECT_EQ(platform::video_memory()[platform::video_memory_size - 1], 0x33);
}

TEST(Card, BiosPixelWritesAreBoundedTo8BitScreens) {
  platform::install_card(profile("padded"));
  platform::vbe_set_mode(0x101);
  // The last pixel on the screen. A line takes 1024 bytes here, not 640, so it lies at 479 * 1024
  // + 639.
  platform::video_write_pixel(9, 0, 639, 479);
  // Column 640 has memory behind it, the padding of row 0, so the limit must be the visible width
  // and not the line length.
  platform::video_write_pixel(8, 0, 640, 0);  // off the screen: dropped
  platform::video_write_pixel(8, 0, 0, 480);
  platform::video_write_pixel(8, 0, 0xFFFF, 0xFFFF);
  // The pointer is used again after later mode sets, so the card's memory must stay at the same
  // address.
  const uint8_t* memory = platform::video_memory();
  EXPECT_EQ(memory[479u * 1024 + 639], 9);
  EXPECT_EQ(std::count(memory, memory + platform::video_memory_size, 8), 0);
  EXPECT_EQ(std::count(memory, memory + platform::video_memory_size, 9), 1);

  platform::video_set_mode(0x13);
  platform::video_write_pixel(4, 0, 10, 2);
  EXPECT_EQ(memory[2 * 320 + 10], 4);

  platform::vbe_set_mode(0x111);  // no BIOS pixels in direct colour
  platform::video_write_pixel(6, 0, 1, 1);
  platform::video_set_mode(0x03);
  platform::video_write_pixel(6, 0, 1, 1);
  EXPECT_EQ(std::count(memory, memory + platform::video_memory_size, 6), 0);
  // Four calls in the first mode, then one each in 0x13, 0x111 and text: dropped writes count too.
  EXPECT_EQ(platform::service_counts().write_pixel, 7);
}

// The six bits move to the top and the two highest fill the gap: 32 is 100000 and gives 10000010,
// which is 130. So 0 stays 0 and 63 reaches 255.
TEST(Dac, WidensSixBitsByRepeatingTheTopBits) {
  for (int v = 0; v < 64; ++v) {
    const uint8_t wide = platform::dac_widen(static_cast<uint8_t>(v));
    EXPECT_EQ(wide >> 2, v) << v;
    EXPECT_EQ(wide & 3, v >> 4) << v;
  }
  EXPECT_EQ(platform::dac_widen(0), 0);
  EXPECT_EQ(platform::dac_widen(63), 255);
}

TEST(Dac, BlockLoadsKeepSixBitsAndStopAtRegister255) {
  platform::install_card(profile("svga"));
  const uint8_t rgb[9] = {63, 0, 32, 1, 2, 3, 0xFF, 4, 5};
  // Three registers from 254 on: 254 and 255 are loaded and the third is dropped.
  platform::video_set_dac_block(254, 3, rgb);
  const uint8_t* dac = platform::dac_registers();
  EXPECT_EQ(dac[254 * 3 + 0], 63);
  EXPECT_EQ(dac[254 * 3 + 2], 32);
  EXPECT_EQ(dac[255 * 3 + 1], 2);
  EXPECT_EQ(dac[0], 0) << "the third register did not wrap to register 0";
  platform::video_set_dac_block(0, 1, rgb + 6);
  // The red value 0xFF loses its two top bits, since a register holds six.
  EXPECT_EQ(dac[0], 0x3F);
  EXPECT_EQ(platform::service_counts().set_dac_block, 2);
}

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Three bytes a pixel, rows pitch bytes apart. Nothing is checked, so x and y must lie inside the
// frame.
Rgb pixel(const platform::Frame& frame, int x, int y) {
  const uint8_t* p = frame.rgb.data() + y * frame.pitch + x * 3;
  return {p[0], p[1], p[2]};
}

TEST(ScanOut, EightBitModesGoThroughTheDac) {
  platform::install_card(profile("padded"));
  platform::vbe_set_mode(0x101);
  const uint8_t rgb[6] = {63, 0, 16, 1, 32, 62};
  // Registers 1 and 2 are loaded. Widened, {63, 0, 16} becomes {255, 0, 65} and {1, 32, 62}
  // becomes {4, 130, 251}.
  platform::video_set_dac_block(1, 2, rgb);
  uint8_t* window = platform::video_window();
  window[0] = 1;
  window[1024 + 3] = 2;  // row 1 starts after the padding
  window[640] = 2;       // padding: never shown
  platform::Frame frame;
  platform::scan_out(frame);
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  ASSERT_EQ(frame.pitch, 640 * 3);
  ASSERT_EQ(frame.rgb.size(), 640u * 3 * 480);
  EXPECT_EQ(pixel(frame, 0, 0), (Rgb{255, 0, 65}));
  EXPECT_EQ(pixel(frame, 3, 1), (Rgb{4, 130, 251}));
  // An untouched byte is 0 and shows register 0, which is still black.
  EXPECT_EQ(pixel(frame, 1, 0), (Rgb{0, 0, 0}));
  // 130 comes only from the green of register 2. One occurrence means that the pixel in the
  // padding did not reach the frame.
  EXPECT_EQ(std::count(frame.rgb.begin(), frame.rgb.end(), 130), 1);

  platform::video_set_mode(0x13);
  platform::video_set_dac_block(1, 2, rgb);
  // The last pixel of the mode, at byte 63999; the same frame is used again and shrinks to the
  // smaller screen.
  platform::video_window()[199 * 320 + 319] = 1;
  platform::scan_out(frame);
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 200);
  EXPECT_EQ(pixel(frame, 319, 199), (Rgb{255, 0, 65}));
}

struct DirectCase {
  const char* card;
  uint16_t mode;
  uint16_t word;
  Rgb shown;
};

class DirectScanOut : public testing::TestWithParam<DirectCase> {};

TEST_P(DirectScanOut, FollowsTheCardsRealLayout) {
  const DirectCase& c = GetParam();
  platform::install_card(profile(c.card));
  platform::vbe_set_mode(c.mode);
  std::array<uint8_t, 256> info{};
  vbe_get_mode_info(c.mode, info.data());
  // The line length is taken from the card's own block, because on "padded" row 1 starts later
  // than the width suggests.
  const int line = word_at(info.data(), 0x10);
  uint8_t* window = platform::video_window();
  // pixel (2, 1), low byte first
  window[line + 4] = static_cast<uint8_t>(c.word & 0xFF);
  window[line + 5] = static_cast<uint8_t>(c.word >> 8);
  platform::Frame frame;
  platform::scan_out(frame);
  EXPECT_EQ(pixel(frame, 2, 1), c.shown);
  // The neighbours to the left and above stay black, so the word was read at the right place and
  // as one pixel.
  EXPECT_EQ(pixel(frame, 1, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(frame, 2, 0), (Rgb{0, 0, 0}));
}

// Each word lights one field, or sets the top bit of each. 0x4210 holds 16 in three 5-bit fields:
// 10000 repeated is 10000100, or 132. In 0x8410 green has six bits, so its 32 gives 130. A lone
// lowest green bit, 0x0020, gives 4.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DirectScanOut,
    testing::Values(DirectCase{"svga", 0x110, 0x7C00, {255, 0, 0}},
                    DirectCase{"svga", 0x110, 0x03E0, {0, 255, 0}},
                    DirectCase{"svga", 0x110, 0x001F, {0, 0, 255}},
                    DirectCase{"svga", 0x110, 0x8000, {0, 0, 0}},  // the spare bit shows nothing
                    DirectCase{"svga", 0x110, 0x4210, {132, 132, 132}},
                    DirectCase{"svga", 0x111, 0xF800, {255, 0, 0}},
                    DirectCase{"svga", 0x111, 0x07E0, {0, 255, 0}},
                    DirectCase{"svga", 0x111, 0x0020, {0, 4, 0}},
                    DirectCase{"svga", 0x111, 0x0001, {0, 0, 8}},
                    DirectCase{"svga", 0x117, 0x8410, {132, 130, 132}},
                    // reported positions 0, real layout unchanged
                    DirectCase{"zero-fields", 0x111, 0xF800, {255, 0, 0}},
                    DirectCase{"zero-fields", 0x113, 0x7C00, {255, 0, 0}},
                    DirectCase{"padded", 0x111, 0x001F, {0, 0, 255}},
                    DirectCase{"padded", 0x114, 0x07E0, {0, 255, 0}}));

// Each field of a direct-colour word widened to 8 bits by repeating its bits
// from the top, worked out bit by bit.
Rgb widened(const platform::CardMode& mode, unsigned word) {
  uint8_t channel[3] = {};
  for (int k = 0; k < 3; ++k) {
    // The layout fields say where the colours really lie; the positions a card reports may differ,
    // as on "zero-fields".
    const int size = mode.layout_size[k];
    const unsigned field = (word >> mode.layout_position[k]) & ((1u << size) - 1);
    // Bits are taken from the top of the field down and then from its top again until eight are
    // filled. A 3-bit field 101 gives 10110110, or 182. An 8-bit field is copied as it is, and a
    // field of size 0 leaves the channel at 0.
    for (int bit = 7, from = size - 1; size > 0 && bit >= 0;
         --bit, from = from > 0 ? from - 1 : size - 1)
      channel[k] = static_cast<uint8_t>(channel[k] | ((field >> from) & 1) << bit);
  }
  return {channel[0], channel[1], channel[2]};
}

// Every direct-colour mode of every card, and layouts no card has (fields
// of 3 to 8 bits), on memory of every word: each pixel as its fields say,
// whether eight are done at once or one at a time.
TEST(ScanOut, EveryDirectColourPixelShowsItsFields) {
  std::vector<platform::CardProfile> cards = platform::card_profiles();
  platform::CardProfile odd = profile("svga");
  odd.name = "odd";
  for (platform::CardMode& mode : odd.modes) {
    if (mode.bits_per_pixel <= 8) continue;
    // Picks one of two made-up layouts, so that both are used on one card: modes 640 wide get
    // fields of 8, 4 and 4 bits, the others 3, 7 and 6. Either set fills all 16 bits of the word.
    const bool wide = mode.width == 640;
    const uint8_t sizes[2][3] = {{3, 7, 6}, {8, 4, 4}}, positions[2][3] = {{13, 6, 0}, {8, 4, 0}};
    std::copy_n(sizes[wide], 3, mode.layout_size);
    std::copy_n(positions[wide], 3, mode.layout_position);
  }
  cards.push_back(odd);
  uint32_t seed = 1;
  for (const platform::CardProfile& card : cards) {
    for (const platform::CardMode& mode : card.modes) {
      if (mode.bits_per_pixel <= 8) continue;
      SCOPED_TRACE(card.name + " mode " + std::to_string(mode.number));
      platform::install_card(card);
      ASSERT_EQ(platform::vbe_set_mode(mode.number), 0x004F);
      // Fills memory from its start. Where window A is read-only this moves nothing that matters,
      // as the mode set has already put window B at 0.
      platform::vbe_set_window(0, 0);
      uint8_t* window = platform::video_window();
      // A fixed seed gives the same bytes on each run. The byte is taken from bit 16 up because
      // the low bits of such a generator repeat after short cycles.
      for (std::size_t i = 0; i < platform::window_size; ++i)
        window[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
      platform::Frame frame;
      platform::scan_out(frame);
      ASSERT_EQ(frame.width, mode.width);
      const uint8_t* memory = platform::video_memory();
      // Only the rows that lie wholly in the filled 64 KiB are compared: with 1280 bytes a line
      // that is 51.
      const int rows = static_cast<int>(platform::window_size / mode.bytes_per_line);
      // Mismatches are added up and checked once, so a broken layout gives one failure and not
      // thousands.
      int wrong = 0;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < mode.width; ++x) {
          const uint8_t* word = memory + y * mode.bytes_per_line + 2 * x;
          wrong += pixel(frame, x, y) != widened(mode, word[0] | word[1] << 8);
        }
      EXPECT_EQ(wrong, 0);
      // The bottom right corner lies beyond the filled bytes in these modes, so it must still be
      // black.
      EXPECT_EQ(pixel(frame, mode.width - 1, mode.height - 1), (Rgb{0, 0, 0}));
    }
  }
  // The altered card was the last one installed; the default is put back for the tests that
  // follow.
  platform::install_card(platform::default_card_profile());
}

// A screen as scan-out showed it at the time of the copy, rows given room
// between them; the copy lives on while the card's memory and DAC change.
void expect_copy_scans_as_shown(const platform::Frame& shown, const platform::Screen& copy) {
  // One spare byte a row. The odd stride also makes the rows start at changing alignments, which a
  // scan-out must cope with.
  const std::size_t row = static_cast<std::size_t>(shown.pitch), stride = row + 1;
  std::vector<uint8_t> rows(stride * shown.height + 1, 0xEE);
  // Starting one byte in puts row y at y * stride + 1, with a filler byte just before it that must
  // survive.
  platform::scan_out(copy, rows.data() + 1, stride);
  int wrong = 0;
  for (int y = 0; y < shown.height; ++y) {
    wrong += rows[y * stride] != 0xEE;  // the room before each row is left alone
    wrong += !std::equal(shown.rgb.begin() + y * row, shown.rgb.begin() + (y + 1) * row,
                         rows.begin() + y * stride + 1);
  }
  EXPECT_EQ(wrong, 0);
  // A band of rows alone, as snapshots are scanned out, up to the last.
  const std::size_t first = static_cast<std::size_t>(shown.height) * 2 / 3;
  // The band has no gaps: its stride is the row itself. With 480 rows it covers 320 to 479, as the
  // end row is not included.
  std::vector<uint8_t> band((shown.height - first) * row);
  platform::scan_out_rows(copy, first, shown.height, band.data(), row);
  EXPECT_TRUE(std::equal(band.begin(), band.end(), shown.rgb.begin() + first * row));
}

TEST(ScanOut, ACopiedScreenScansOutAsTheCardShowedIt) {
  platform::install_card(profile("svga"));
  // One copy serves every mode below, so each call must fully replace what an earlier screen,
  // larger or smaller, left in it.
  platform::Screen copy;
  EXPECT_FALSE(platform::copy_screen(copy)) << "a text mode";
  uint32_t seed = 7;
  const auto scribble = [&seed](uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  };
  for (const platform::CardProfile& card : platform::card_profiles()) {
    // 0x13 is set through the BIOS call and is added by hand for each card, so a card without VBE
    // is tested too.
    std::vector<uint16_t> modes = {0x13};
    for (const platform::CardMode& mode : card.modes) modes.push_back(mode.number);
    for (const uint16_t number : modes) {
      SCOPED_TRACE(card.name + " mode " + std::to_string(number));
      platform::install_card(card);
      if (number == 0x13)
        platform::video_set_mode(0x13);
      else
        ASSERT_EQ(platform::vbe_set_mode(number), 0x004F);
      uint8_t dac[768];
      scribble(dac, sizeof dac);
      platform::video_set_dac_block(0, 256, dac);
      scribble(platform::video_window(), platform::window_size);
      platform::Frame shown;
      // The expected picture is taken before the copy and before the second scribble, while the
      // card still holds the bytes that the copy is to keep.
      platform::scan_out(shown);
      ASSERT_TRUE(platform::copy_screen(copy));
      // Memory and DAC now change, so a copy that only pointed at the card's own would no longer
      // match what was shown.
      scribble(dac, sizeof dac);
      platform::video_set_dac_block(0, 256, dac);
      scribble(platform::video_window(), platform::window_size);
      expect_copy_scans_as_shown(shown, copy);
    }
  }
  platform::install_card(platform::default_card_profile());
}

TEST(ScanOut, StopsAtTheEndOfMemory) {
  platform::CardProfile huge = profile("svga");
  huge.name = "huge";
  // Relies on 0x117 being the last mode in the profile; the check below stops the test if that
  // changes.
  platform::CardMode& mode = huge.modes.back();  // 1024 x 768 x 16
  ASSERT_EQ(mode.number, 0x117);
  // Row 64 starts at 64 * 65535 = 4194240, and memory ends at 4194304. The 64 bytes left are 32
  // pixels: 0 to 31 are shown and 32 is the first past the end.
  mode.bytes_per_line = 0xFFFF;  // row 64 starts 64 bytes before the end of memory
  platform::install_card(huge);
  ASSERT_EQ(platform::vbe_set_mode(0x117), 0x004F);
  // The slack is filled with white as well, so a scan-out that read on past memory would show it
  // at pixel 32.
  for (uint16_t position : {uint16_t{63}, uint16_t{64}}) {  // the last bank and the slack
    platform::vbe_set_window(0, position);
    std::memset(platform::video_window(), 0xFF, platform::window_size);
  }
  platform::Frame frame;  // a frame used before: what lies past memory is made black again
  frame.rgb.assign(1024u * 768 * 3, 0xAB);
  platform::scan_out(frame);
  ASSERT_EQ(frame.rgb.size(), 1024u * 768 * 3);
  EXPECT_EQ(pixel(frame, 31, 64), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(frame, 32, 64), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(frame, 0, 65), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(frame, 1023, 767), (Rgb{0, 0, 0}));
  platform::Screen copy;
  ASSERT_TRUE(platform::copy_screen(copy));
  // At this line length the screen would span about 50 MB, but the copy stops at the end of the
  // card's memory.
  EXPECT_EQ(copy.memory.size(), platform::video_memory_size);
  // The copy has to stop at the same pixel as the card and give black after it, also when only a
  // band of rows is scanned out.
  expect_copy_scans_as_shown(frame, copy);
  platform::install_card(platform::default_card_profile());
}

#if defined(__x86_64__) || defined(__i386__)
// The features glibc reports, against the processor's own answers.
TEST(Cpu, ShufflesBytesAndHasAvx2ExactlyWhereTheProcessorDoes) {
  // Fills in the processor data that the two checks below read.
  __builtin_cpu_init();
  EXPECT_EQ(platform::cpu_shuffles_bytes(), __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(platform::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
}
#endif

}  // namespace
