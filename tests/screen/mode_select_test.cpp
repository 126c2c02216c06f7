/*
 * Runs video mode selection against simulated cards and checks the settings and service counts it
 * leaves. A test installs a card profile, parses option words into tavlo::settings and calls
 * select_screen_mode, or calls probe_vbe_mode directly, then reads the outcome back from the same
 * global settings. Settings, installed card and fatal stop state outlive a call, so select() sets
 * them afresh each time, with the options parsed after the reset. A fatal stop arrives as a
 * platform::RunEnded exception, which the fixture turns into a message to compare.
 */
#include "screen/mode_select.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/fatal_stop.h"
#include "control/flow.h"
#include "control/options.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/video.h"

namespace {

using platform::CardMode;
using platform::CardProfile;

// The name has to be one that find_card_profile knows, because the result is dereferenced
// unchecked.
const CardProfile& named(const char* name) { return *platform::find_card_profile(name); }

// A card offering one 640 x 480 mode, changed as a test needs.
CardProfile one_mode_card(uint16_t number, uint8_t bits,
                          const std::function<void(CardMode&)>& change = {}) {
  CardMode mode;
  mode.number = number;
  mode.width = 640;
  mode.height = 480;
  mode.bits_per_pixel = bits;
  mode.bytes_per_line = bits == 8 ? 640 : 1280;
  // Sizes and positions run red, green, blue. The 6-bit green field at position 5 is expected as
  // field_g = 6 after selection, because a 5-bit component sits one bit higher in a 6-bit field.
  // Other depths keep CardMode's own mask values.
  if (bits == 16) {
    const uint8_t sizes[3] = {5, 6, 5}, positions[3] = {11, 5, 0};
    std::copy(sizes, sizes + 3, mode.mask_size);
    std::copy(positions, positions + 3, mode.field_position);
  }
  // Runs last, so a test can override anything set above. The default is an empty std::function,
  // which would throw if called, hence the check.
  if (change) change(mode);
  return CardProfile{"test", "", true, {mode}};
}

class ModeSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a value from the surrounding environment out of the results; only the words a test
    // passes should count.
    unsetenv("TAVLO");
    platform::HostHooks hooks;
    // The hook captures this, so TearDown has to replace the hooks before the fixture is
    // destroyed.
    hooks.console_write = [this](std::string_view text) { console.append(text); };
    platform::set_host_hooks(std::move(hooks));
    tavlo::reset_settings();
    tavlo::reset_fatal_stop();
    tavlo::mode_info_buffer = buffer;
  }
  void TearDown() override {
    tavlo::mode_info_buffer = nullptr;
    platform::set_host_hooks({});
  }

  // Selects on this card with these option words; the message of a fatal stop.
  std::optional<std::string> select(const CardProfile& card,
                                    const std::vector<std::string>& words) {
    platform::install_card(card);
    // Has to come before parse_options: a reset after it would wipe the options just parsed.
    tavlo::reset_settings();
    tavlo::reset_fatal_stop();
    std::vector<std::string> all = words;
    all.push_back("picture.pic");
    tavlo::parse_options(all);
    try {
      tavlo::select_screen_mode();
    } catch (const platform::RunEnded& end) {
      // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
      // function that returns one.
      EXPECT_EQ(end.status, 1);
      return end.message;
    }
    return std::nullopt;
  }

  uint8_t buffer[256] = {};
  std::string console;
};

// One selection and the settings it must leave. A window of -1 means that none was chosen. The
// shift is the number of doublings from the granularity to 64 KiB: 4 KiB gives 4, 16 KiB gives 2,
// and 64 KiB or more gives 0. The fields are the positions of red, green and blue.
struct Selected {
  const char* what;
  CardProfile card;
  std::vector<std::string> words;
  int video_mode, colour_mode, width, height, bytes_per_line, window, shift;
  int fields[3];
  int mode_info_calls;
};

TEST_F(ModeSelect, SettlesTheScreenMode) {
  // The last number shows how many candidates were probed: C4 asks for up to three modes before it
  // settles for mode 13h, C1 and C2 ask for one, and M0 asks for none. The fields 5, 10, 0 are the
  // defaults, kept whenever the chosen mode is not a direct-colour one.
  const Selected cases[] = {
      {"no options", named("svga"), {}, 0x111, 4, 640, 480, 1280, 0, 0, {11, 6, 0}, 1},
      {"M2", named("svga"), {"-M2"}, 0x114, 4, 800, 600, 1600, 0, 0, {11, 6, 0}, 1},
      {"M3 C3", named("svga"), {"-M3C3"}, 0x116, 3, 1024, 768, 2048, 0, 0, {10, 5, 0}, 1},
      {"zero positions, 16 bits",
       named("zero-fields"),
       {},
       0x111,
       4,
       640,
       480,
       1280,
       0,
       0,
       {11, 6, 0},
       1},
      {"zero positions, 15 bits",
       named("zero-fields"),
       {"-C3"},
       0x110,
       3,
       640,
       480,
       1280,
       0,
       0,
       {10, 5, 0},
       1},
      {"C4 with only 110h", named("no64k"), {"-C4"}, 0x110, 3, 640, 480, 1280, 0, 0, {10, 5, 0}, 2},
      {"C0", named("svga"), {"-C0"}, 0x101, 0, 640, 480, 640, 0, 0, {5, 10, 0}, 1},
      {"C1 tries only 101h",
       one_mode_card(0x111, 16),
       {"-C1"},
       0x13,
       1,
       320,
       200,
       320,
       -1,
       0,
       {5, 10, 0},
       1},
      {"C2 tries only 101h",
       one_mode_card(0x111, 16),
       {"-C2"},
       0x13,
       2,
       320,
       200,
       320,
       -1,
       0,
       {5, 10, 0},
       1},
      {"no VBE", named("vga"), {}, 0x13, 2, 320, 200, 320, -1, 0, {5, 10, 0}, 1},
      {"no usable candidate, C4",
       one_mode_card(0x111, 16, [](CardMode& m) { m.number = 0x120; }),
       {"-C4"},
       0x13,
       2,
       320,
       200,
       320,
       -1,
       0,
       {5, 10, 0},
       3},
      {"M0", named("svga"), {"-M0"}, 0x13, 2, 320, 200, 320, -1, 0, {5, 10, 0}, 0},
      {"M0 with V", named("svga"), {"-V257M0"}, 257, 2, 320, 200, 320, -1, 0, {5, 10, 0}, 0},
      {"V257", named("svga"), {"-V257"}, 0x101, 2, 640, 480, 640, 0, 0, {5, 10, 0}, 1},
      {"V257 C3", named("svga"), {"-V257C3"}, 0x101, 3, 640, 480, 640, 0, 0, {5, 10, 0}, 1},
      {"V272 (15 bits)", named("svga"), {"-V272"}, 0x110, 3, 640, 480, 1280, 0, 0, {10, 5, 0}, 1},
      {"V with M3 keeps M's resolution",
       named("svga"),
       {"-M3V257"},
       0x101,
       2,
       1024,
       768,
       640,
       0,
       0,
       {5, 10, 0},
       1},
      {"window B, 4 KiB", named("window-b"), {}, 0x111, 4, 640, 480, 1280, 1, 4, {11, 6, 0}, 1},
      {"F2 forces window B", named("svga"), {"-F2"}, 0x111, 4, 640, 480, 1280, 1, 0, {11, 6, 0}, 1},
      {"F1 on a card with only B",
       named("window-b"),
       {"-F1"},
       0x111,
       4,
       640,
       480,
       1280,
       0,
       4,
       {11, 6, 0},
       1},
      {"G4", named("svga"), {"-G4"}, 0x111, 4, 640, 480, 1280, 0, 4, {11, 6, 0}, 1},
      {"G1", named("svga"), {"-G1"}, 0x111, 4, 640, 480, 1280, 0, 6, {11, 6, 0}, 1},
      {"G above 128", named("svga"), {"-G200"}, 0x111, 4, 640, 480, 1280, 0, 0, {11, 6, 0}, 1},
      {"granularity 16 KiB",
       one_mode_card(0x111, 16, [](CardMode& m) { m.granularity_kib = 16; }),
       {},
       0x111,
       4,
       640,
       480,
       1280,
       0,
       2,
       {11, 6, 0},
       1},
      {"granularity 128 KiB",
       one_mode_card(0x111, 16, [](CardMode& m) { m.granularity_kib = 128; }),
       {},
       0x111,
       4,
       640,
       480,
       1280,
       0,
       0,
       {11, 6, 0},
       1},
      {"P given", named("svga"), {"-P1:2:3"}, 0x111, 4, 640, 480, 1280, 0, 0, {1, 2, 3}, 1},
      {"padded lines", named("padded"), {}, 0x111, 4, 640, 480, 2048, 0, 0, {11, 6, 0}, 1},
  };
  for (const Selected& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings mean nothing after a fatal stop, so an unexpected one ends the whole test here.
    ASSERT_EQ(select(c.card, c.words), std::nullopt);
    const tavlo::Settings& s = tavlo::settings;
    EXPECT_EQ(s.video_mode, c.video_mode);
    EXPECT_EQ(s.colour_mode, c.colour_mode);
    EXPECT_EQ(s.screen_width, c.width);
    EXPECT_EQ(s.screen_height, c.height);
    EXPECT_EQ(s.bytes_per_line, c.bytes_per_line);
    EXPECT_EQ(s.window_number, c.window);
    EXPECT_EQ(s.window_granularity, c.shift);
    EXPECT_EQ(s.field_r, c.fields[0]);
    EXPECT_EQ(s.field_g, c.fields[1]);
    EXPECT_EQ(s.field_b, c.fields[2]);
    EXPECT_EQ(platform::service_counts().vbe_mode_info, c.mode_info_calls);
    // Selection only decides and records; neither the mode nor the window may be switched yet.
    EXPECT_EQ(platform::service_counts().vbe_set_window, 0);
    EXPECT_EQ(platform::service_counts().vbe_set_mode, 0);
  }
}

// Asking for C3 or C4 outright makes a missing VBE fatal, while the same card without options
// falls back to mode 13h in the table above.
TEST_F(ModeSelect, StopsWithTheModeMessages) {
  struct Stop {
    const char* what;
    CardProfile card;
    std::vector<std::string> words;
    const char* message;
  };
  const Stop cases[] = {
      {"C3 without a VBE", named("vga"), {"-C3"}, "This card can not use VESA function"},
      {"C4 without a VBE", named("vga"), {"-C4"}, "This card can not use VESA function"},
      {"V of a mode the card lacks",
       named("svga"),
       {"-V999"},
       "This card can not use this video mode or VESA function."},
      {"V without a VBE",
       named("vga"),
       {"-V257"},
       "This card can not use this video mode or VESA function."},
  };
  for (const Stop& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook appends, and SetUp does not run again between cases.
    console.clear();
    EXPECT_EQ(select(c.card, c.words), std::string(c.message));
    EXPECT_EQ(console, std::string(c.message) + "\n");
  }
}

// An answer of 2 means there is no VBE at all, and 1 means this mode is refused. The settings left
// behind show the order inside the probe: line length first, then the window, then the
// granularity.
TEST_F(ModeSelect, ProbeAnswersAndWhatARefusalLeaves) {
  platform::install_card(named("vga"));
  EXPECT_EQ(tavlo::probe_vbe_mode(0x111), 2);

  platform::install_card(named("svga"));
  EXPECT_EQ(tavlo::probe_vbe_mode(0x120), 1);  // not offered
  // A mode that is not offered stores nothing, so the value from the reset in SetUp is still
  // there.
  EXPECT_EQ(tavlo::settings.bytes_per_line, 0);

  // Neither window writable: refused, the window stays to be chosen.
  platform::install_card(one_mode_card(0x111, 16, [](CardMode& m) { m.win_a_attributes = 3; }));
  EXPECT_EQ(tavlo::probe_vbe_mode(0x111), 1);
  EXPECT_EQ(tavlo::settings.window_number, -1);
  EXPECT_EQ(tavlo::settings.bytes_per_line, 1280);

  // Granularities the window cannot be placed with: refused after the window
  // was chosen, which stays; the card's granularity is still to be read.
  for (uint16_t granularity : {0, 256}) {
    SCOPED_TRACE(granularity);
    // Without this, the second pass would find the window and line length left by the first and
    // could pass on those.
    tavlo::reset_settings();
    platform::install_card(one_mode_card(0x111, 16, [&](CardMode& m) {
      m.granularity_kib = granularity;
      m.bytes_per_line = 1536;
    }));
    EXPECT_EQ(tavlo::probe_vbe_mode(0x111), 1);
    EXPECT_EQ(tavlo::settings.window_number, 0);
    EXPECT_EQ(tavlo::settings.window_granularity, 0);
    EXPECT_EQ(tavlo::settings.bytes_per_line, 1536);
  }
}

TEST_F(ModeSelect, RefusedCandidatesFallBackToMode13h) {
  // Every candidate refused by its granularity: mode 13h with at most 256 colours.
  const CardProfile card = one_mode_card(0x111, 16, [](CardMode& m) { m.granularity_kib = 0; });
  ASSERT_EQ(select(card, {"-C4"}), std::nullopt);
  EXPECT_EQ(tavlo::settings.video_mode, 0x13);
  EXPECT_EQ(tavlo::settings.colour_mode, 2);
  // The refused probe of 111h has already stored its own 1280 bytes per line, so the fallback has
  // to overwrite it.
  EXPECT_EQ(tavlo::settings.bytes_per_line, 320);
  EXPECT_EQ(platform::service_counts().vbe_mode_info, 3);
}

TEST_F(ModeSelect, DirectColourFieldsComeFromTheCard) {
  // A 256-colour mode never has its positions read; a direct-colour one adds
  // one to the position of each 6-bit field.
  const CardProfile card = one_mode_card(0x101, 8, [](CardMode& m) {
    // Odd positions that match no default, so a value read from the card cannot be mistaken for
    // one that was kept.
    const uint8_t sizes[3] = {6, 6, 6}, positions[3] = {1, 7, 13};
    std::copy(sizes, sizes + 3, m.mask_size);
    std::copy(positions, positions + 3, m.field_position);
  });
  ASSERT_EQ(select(card, {"-C0"}), std::nullopt);
  EXPECT_EQ(tavlo::settings.field_r, 5);
  EXPECT_EQ(tavlo::settings.field_g, 10);
  EXPECT_EQ(tavlo::settings.field_b, 0);

  // The masks stay the same and only number and depth change, so the depth decides whether they
  // are read. Positions 1, 7 and 13 then become 2, 8 and 14.
  CardProfile direct = card;
  direct.modes[0].number = 0x111;
  direct.modes[0].bits_per_pixel = 16;
  ASSERT_EQ(select(direct, {}), std::nullopt);
  EXPECT_EQ(tavlo::settings.field_r, 2);
  EXPECT_EQ(tavlo::settings.field_g, 8);
  EXPECT_EQ(tavlo::settings.field_b, 14);
}

}  // namespace
