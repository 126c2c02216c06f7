#include "screen/emit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "colour/colour_tables.h"
#include "control/fatal_stop.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/scaling.h"

namespace {

using platform::CardMode;
using platform::CardProfile;

// The 15-bit colour of picture pixel (x, y): never 0, different along a line
// and from one line to the next.
uint16_t colour_at(int x, int y) { return tavlo::make_colour((x >> 5) & 31, y % 31 + 1, x & 31); }

// The palette index the test's lookup table gives a colour: never 0.
uint8_t index_of(uint16_t colour) { return static_cast<uint8_t>(1 + (colour ^ colour >> 7) % 255); }

const CardProfile& named(const char* name) { return *platform::find_card_profile(name); }

// Scan lines of an odd length: a 16-bit pixel can straddle a bank boundary.
const CardProfile& odd_line_card() {
  static const CardProfile card = [] {
    CardProfile odd = named("svga");
    for (CardMode& mode : odd.modes)
      if (mode.number == 0x111) mode.bytes_per_line = 1281;
    return odd;
  }();
  return card;
}

// A screen mode as mode selection leaves it.
struct Screen {
  const CardProfile* card;
  uint16_t mode;
  int width, height, bytes_per_line;
  int colour_mode;  // 0 (bytes through the lookup table) or 4 (words)
  int window = 0, shift = 0;
};

const Screen vga8{&named("svga"), 0x101, 640, 480, 640, 0};
const Screen vga16{&named("svga"), 0x111, 640, 480, 1280, 4};
const Screen svga8{&named("svga"), 0x103, 800, 600, 800, 0};
const Screen xga8{&named("svga"), 0x105, 1024, 768, 1024, 0};
const Screen mcga{&named("vga"), 0x13, 320, 200, 320, 0};
const Screen padded16{&named("padded"), 0x111, 640, 480, 2048, 4};
const Screen window_b8{&named("window-b"), 0x101, 640, 480, 640, 0, 1, 4};
const Screen narrow_lines8{&named("svga"), 0x101, 1024, 768, 640, 0};  // V257 with M3

class Emission : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::HostHooks hooks;
    hooks.console_write = [this](std::string_view text) { console.append(text); };
    platform::set_host_hooks(std::move(hooks));
    platform::reset_keyboard();
    tavlo::reset_settings();
    tavlo::reset_fatal_stop();
    tavlo::reset_emit_position();
    ASSERT_TRUE(tavlo::reserve_picture_decoder());
    ASSERT_TRUE(tavlo::allocate_colour_lookup());
    for (int c = 0; c < tavlo::colour_count; ++c)
      tavlo::ColourLookup[c] = index_of(static_cast<uint16_t>(c));
  }
  void TearDown() override {
    tavlo::release_colour_tables();
    tavlo::release_picture_decoder();
    platform::set_host_hooks({});
  }

  void use(const Screen& screen, int first_row = 0) {
    platform::install_card(*screen.card);
    if (screen.mode > 0xFF)
      platform::vbe_set_mode(screen.mode);
    else
      platform::video_set_mode(static_cast<uint8_t>(screen.mode));
    tavlo::Settings& s = tavlo::settings;
    s.screen_width = static_cast<int16_t>(screen.width);
    s.screen_height = static_cast<int16_t>(screen.height);
    s.bytes_per_line = static_cast<int16_t>(screen.bytes_per_line);
    s.colour_mode = static_cast<uint8_t>(screen.colour_mode);
    s.window_number = static_cast<int16_t>(screen.window);
    s.window_granularity = static_cast<uint8_t>(screen.shift);
    // Where the drawing stands when the first line of the picture comes,
    // with its bank selected as the lines above would have left it.
    const uint32_t start =
        static_cast<uint32_t>(first_row) * static_cast<uint32_t>(screen.bytes_per_line);
    tavlo::emit_position = {static_cast<int16_t>(first_row), static_cast<uint16_t>(start >> 16),
                            static_cast<uint16_t>(start & 0xFFFF)};
    tavlo::select_bank(tavlo::emit_position.bank);
    platform::reset_service_counts();
  }

  // Draws a width x height picture at the margin, x_repeat screen pixels for
  // each picture pixel; the result of the last emit_line.
  int draw(int width, int height, int margin, int x_repeat = 1) {
    tavlo::picture_info.width = static_cast<uint16_t>(width);
    tavlo::picture_info.height = static_cast<uint16_t>(height);
    tavlo::picture_info.left_margin = static_cast<int16_t>(margin);
    tavlo::x_scale = {static_cast<int16_t>(x_repeat), 1};
    tavlo::y_scale = {1, 1};
    tavlo::start_picture_scaling(false);
    int result = 0;
    for (int y = 0; y < height && result == 0; ++y) {
      tavlo::PixelWord* line = tavlo::pic::ring_line(tavlo::picture_decoder, y);
      for (int x = 0; x < width; ++x) line[x] = static_cast<tavlo::PixelWord>(colour_at(x, y) << 1);
      result = tavlo::emit_line(y);
    }
    return result;
  }

  // Video memory as it must be after draw() on a cleared screen: every pixel
  // that lies on the screen, inside its own scan line, at its linear place.
  // One buffer for every case: a fresh 4 MiB each time is slow under the sanitizers.
  static const std::vector<uint8_t>& expected_memory(const Screen& screen, int first_row, int width,
                                                     int height, int margin, int x_repeat) {
    static std::vector<uint8_t> memory(platform::video_memory_size);
    std::memset(memory.data(), 0, memory.size());
    const int pixel_bytes = screen.colour_mode <= 2 ? 1 : 2;
    const int last_row = std::min(first_row + height, screen.height);
    const int end =
        std::min({margin + width * x_repeat, screen.width, screen.bytes_per_line / pixel_bytes});
    for (int row = first_row; row < last_row; ++row) {
      for (int column = std::max(margin, 0); column < end; ++column) {
        const uint16_t colour = colour_at((column - margin) / x_repeat, row - first_row);
        const size_t at = static_cast<size_t>(row) * screen.bytes_per_line + column * pixel_bytes;
        if (pixel_bytes == 1) {
          memory[at] = index_of(colour);
        } else {
          memory[at] = static_cast<uint8_t>(colour);
          memory[at + 1] = static_cast<uint8_t>(colour >> 8);
        }
      }
    }
    return memory;
  }

  static void expect_memory(const std::vector<uint8_t>& expected) {
    const uint8_t* memory = platform::video_memory();
    if (std::memcmp(expected.data(), memory, expected.size()) == 0) return;
    const auto differ = std::mismatch(expected.begin(), expected.end(), memory);
    ADD_FAILURE() << "first difference at byte " << (differ.first - expected.begin());
  }

  std::string console;
};

struct Case {
  const char* what;
  Screen screen;
  int first_row, width, height, margin, x_repeat;
  int window_calls, bank, line_offset, screen_row;  // afterwards
};

TEST_F(Emission, WritesEachLineAtItsPlaceInVideoMemory) {
  const Case cases[] = {
      // 4 lines meet a bank boundary (102, 204, 307, 409), each with two window calls.
      {"640 x 480 x 8", vga8, 0, 640, 480, 0, 1, 8, 4, 45056, 480},
      // Line 102 splits 256 / 384; line 103 is a block copy at 384 of bank 1.
      {"640 x 480 x 8, lines 102 and 103", vga8, 102, 640, 2, 0, 1, 2, 1, 1024, 104},
      // Margin 300: the first pixel is past the end, at offset 44 of bank 1.
      {"640 x 480 x 8, line 102 at margin 300", vga8, 102, 340, 1, 300, 1, 1, 1, 384, 103},
      // Lines 63, 127, ... 767 end exactly at a bank's end.
      {"1024 x 768 x 8", xga8, 0, 512, 768, 0, 2, 24, 12, 0, 768},
      {"1024 x 768 x 8, line 63 short of the end", xga8, 63, 500, 1, 0, 2, 2, 1, 0, 64},
      // Line 51: 128 pixels in bank 0; line 52 starts at 1024.
      {"640 x 480 x 16", vga16, 0, 640, 480, 0, 1, 18, 9, 24576, 480},
      {"800 x 600 x 8", svga8, 0, 400, 600, 0, 2, 14, 7, 21248, 600},
      {"mode 13h", mcga, 0, 320, 200, 0, 1, 0, 0, 64000, 200},
      {"padded scan lines", padded16, 0, 640, 480, 0, 1, 30, 15, 0, 480},
      {"window B, 4 KiB granularity", window_b8, 0, 640, 480, 0, 1, 8, 4, 45056, 480},
      {"taller than the screen", vga8, 0, 640, 520, 0, 1, 8, 4, 45056, 480},
      {"screen wider than the scan line", narrow_lines8, 0, 512, 2, 0, 2, 0, 0, 1280, 2},
      {"odd scan line, a word across banks",
       {&odd_line_card(), 0x111, 640, 480, 1281, 4},
       51,
       640,
       2,
       0,
       1,
       2,
       1,
       2357,
       53},
      // Mends for margins that an ID-15 position can give.
      {"negative margin", vga8, 1, 200, 1, -100, 1, 0, 0, 1280, 2},
      {"negative margin across a bank end", vga8, 102, 740, 1, -100, 1, 2, 1, 384, 103},
      {"margin at the right edge", vga8, 0, 10, 3, 640, 1, 0, 0, 1920, 3},
      {"margin far right, across a bank end", vga8, 102, 10, 2, 32767, 1, 1, 1, 1024, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use(c.screen, c.first_row);
    ASSERT_EQ(draw(c.width, c.height, c.margin, c.x_repeat), 0);
    expect_memory(expected_memory(c.screen, c.first_row, c.width, c.height, c.margin, c.x_repeat));
    EXPECT_EQ(platform::service_counts().vbe_set_window, c.window_calls);
    EXPECT_EQ(platform::service_counts().write_pixel, 0);
    EXPECT_EQ(tavlo::emit_position.bank, c.bank);
    EXPECT_EQ(tavlo::emit_position.line_offset, c.line_offset);
    EXPECT_EQ(tavlo::emit_position.screen_row, c.screen_row);
  }
}

// Every mode of the cards whose memory layout differs (the others differ only
// in the colour fields they report), as mode selection leaves it, plus mode
// 13h, a screen wider than its scan line and an odd scan line.
std::vector<Screen> every_layout() {
  std::vector<Screen> screens;
  for (const char* name : {"svga", "window-b", "padded"}) {
    const CardProfile& card = named(name);
    for (const CardMode& m : card.modes) {
      int shift = 0;
      for (int kib = m.granularity_kib; kib < 64; kib *= 2) ++shift;
      const int colour_mode = m.bits_per_pixel == 8 ? 0 : m.bits_per_pixel == 15 ? 3 : 4;
      const int window = (m.win_a_attributes & 0x04) ? 0 : 1;
      screens.push_back(
          {&card, m.number, m.width, m.height, m.bytes_per_line, colour_mode, window, shift});
    }
  }
  screens.push_back(mcga);
  screens.push_back(narrow_lines8);
  screens.push_back({&odd_line_card(), 0x111, 640, 480, 1281, 4});
  return screens;
}

// The first screen line that reaches or crosses the end of the window.
int first_line_at_a_bank_end(const Screen& screen) {
  for (int row = 0; row < screen.height; ++row)
    if ((row * screen.bytes_per_line & 0xFFFF) + screen.bytes_per_line >= 0x10000) return row;
  return -1;
}

TEST_F(Emission, NoMarginWritesOutsideItsScreenLines) {
  // Margins a picture's own position can give, doubled with a 16-bit wrap by
  // "XSS" on a 1024-wide screen: far left, just left, at the edges, far right.
  const int margins[] = {-32768, -16384, -1025, -2,   -1,   0,    1,
                         300,    639,    640,   1023, 1024, 2046, 32767};
  struct Shape {
    int width, x_repeat;
  };
  const Shape shapes[] = {{200, 1}, {512, 2}};  // part of a line; 1024 pixels, the most
  for (const Screen& screen : every_layout()) {
    const int bank_end = first_line_at_a_bank_end(screen);
    // Across the first bank end, and over the bottom of the screen.
    const int placements[][2] = {{std::max(bank_end - 1, 0), 3}, {screen.height - 2, 4}};
    for (const auto& [first_row, height] : placements) {
      for (const int margin : margins) {
        for (const Shape& shape : shapes) {
          for (const bool bios : {false, true}) {
            // The BIOS has bytes only, and draws only inside the mode it set.
            if (bios && (screen.colour_mode > 2 || screen.width > screen.bytes_per_line)) continue;
            SCOPED_TRACE(testing::Message()
                         << screen.card->name << " mode " << std::hex << screen.mode << std::dec
                         << (bios ? " BIOS" : "") << ", rows " << first_row << "+" << height
                         << ", margin " << margin << ", " << shape.width * shape.x_repeat
                         << " pixels");
            use(screen, first_row);
            tavlo::settings.bios_pixels = bios;
            ASSERT_EQ(draw(shape.width, height, margin, shape.x_repeat), 0);
            expect_memory(
                expected_memory(screen, first_row, shape.width, height, margin, shape.x_repeat));
            if (bios) continue;
            // The position is where the next screen line begins, and the
            // window shows its bank.
            const uint32_t next =
                static_cast<uint32_t>(std::min(first_row + height, screen.height)) *
                static_cast<uint32_t>(screen.bytes_per_line);
            EXPECT_EQ(tavlo::emit_position.bank, next >> 16);
            EXPECT_EQ(tavlo::emit_position.line_offset, next & 0xFFFF);
            if (screen.mode > 0xFF) {
              EXPECT_EQ(platform::window_base(static_cast<uint8_t>(screen.window)),
                        uint32_t{tavlo::emit_position.bank} * 65536);
            }
          }
        }
      }
    }
  }
}

TEST_F(Emission, BiosPixelsGoThroughVideoFunction0Ch) {
  use(vga8, 2);
  tavlo::settings.bios_pixels = true;
  ASSERT_EQ(draw(100, 3, -20), 0);
  expect_memory(expected_memory(vga8, 2, 100, 3, -20, 1));
  EXPECT_EQ(platform::service_counts().write_pixel, 80 * 3);  // none left of column 0
  EXPECT_EQ(platform::service_counts().vbe_set_window, 0);
  EXPECT_EQ(tavlo::emit_position.line_offset, 2 * 640);  // as use() left it
  EXPECT_EQ(tavlo::emit_position.screen_row, 5);
}

TEST_F(Emission, ClearScreenClearsWholeBanks) {
  struct Clear {
    const char* what;
    Screen screen;
    bool bios_pixels;
    int banks, window_calls;
  };
  const Clear cases[] = {
      {"1024 x 768 x 16", {&named("svga"), 0x117, 1024, 768, 2048, 4}, false, 24, 24},
      {"800 x 600 x 8", svga8, false, 8, 8},
      {"mode 13h", mcga, false, 1, 0},
      {"BIOS pixels", vga8, true, 1, 0},  // the window stays where it is
  };
  for (const Clear& c : cases) {
    SCOPED_TRACE(c.what);
    use(c.screen);
    tavlo::settings.bios_pixels = c.bios_pixels;
    // Fill more banks than the screen needs, so the last one shows where clearing stopped.
    for (uint16_t bank = 0; bank <= c.banks; ++bank) {
      platform::vbe_set_window(0, bank);
      std::memset(platform::video_window(), 0xAB, platform::window_size);
    }
    platform::vbe_set_window(0, 0);
    platform::reset_service_counts();
    tavlo::clear_screen();
    EXPECT_EQ(platform::service_counts().vbe_set_window, c.window_calls);
    const uint8_t* memory = platform::video_memory();
    const size_t cleared = static_cast<size_t>(c.banks) * platform::window_size;
    const size_t filled =
        c.screen.mode > 0xFF ? platform::window_size : 0;  // mode 13h has no banks
    EXPECT_EQ(std::count(memory, memory + cleared, 0), static_cast<long>(cleared));
    EXPECT_EQ(std::count(memory + cleared, memory + cleared + filled, 0xAB),
              static_cast<long>(filled));
  }
}

TEST_F(Emission, PollsTheKeyboardAfterEveryPictureLine) {
  use(vga8);
  platform::push_key('x');
  EXPECT_EQ(draw(640, 10, 0), 1);  // stopped at once, after line 0
  EXPECT_EQ(tavlo::emit_position.screen_row, 1);
  EXPECT_FALSE(platform::key_check());

  // A full screen still polls, and still asks for its screen line once.
  tavlo::emit_position.screen_row = 480;
  tavlo::vertical_scaling.next_source_line = 1;
  platform::push_key('y');
  EXPECT_EQ(tavlo::emit_line(1), 1);
  EXPECT_EQ(tavlo::vertical_scaling.next_source_line, 2);
  EXPECT_EQ(tavlo::emit_position.screen_row, 480);

  platform::push_key(27);
  try {
    tavlo::emit_line(2);
    ADD_FAILURE() << "ESC did not end the run";
  } catch (const platform::RunEnded& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "break");
  }
  EXPECT_EQ(console, "break\n");
}

}  // namespace
