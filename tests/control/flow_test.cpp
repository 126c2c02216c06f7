/*
 * Runs the whole viewer with command-line words on a simulated machine and checks what a user
 * would see: messages, exit status, screens and waits. Tests write small pictures into a temporary
 * working folder, queue keys or install hooks, and call machine.run, which returns how the run
 * ended. The viewer pairs the matches of its file arguments into sets, draws each set, waits, and
 * may then show an author's comment on the text screen. The results are read afterwards from the
 * machine, the service counters and the viewer's globals, so the hooks must be in place before the
 * run.
 */
#include "control/flow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "control/file_sets.h"
#include "control/fixtures.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace {

using Sets = std::vector<std::vector<std::string>>;

using namespace test_pictures;
using tavlo::settings;

const std::string banner =
    "\nPIC loader for IBM-PC super VGA ver 2.30 by Halvering\nOriginal PIC loader by Dunmoray\n";
// With -U, the first command goes out before graphics and the second on the return to text.
const std::string us = "CHEV us /f >NUL";
const std::string jp = "CHEV jp /f >NUL";

class FlowTest : public ::testing::Test {
 protected:
  // Written in the working folder; the name is the file argument.
  std::string picture(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir.write(name, bytes);
    return name;
  }
  // Video memory as each set left it (the text mode at the end clears it).
  void capture_screens() {
    // The earlier hook is kept and called first, so that whatever was installed there goes on
    // working. The megabyte is copied because later drawing and mode changes alter the memory.
    platform::HostHooks hooks = platform::host_hooks();
    hooks.screen_complete =
        [this, previous = hooks.screen_complete](const std::vector<std::string>& files) {
          previous(files);
          screens.emplace_back(platform::video_memory(), platform::video_memory() + 1024 * 1024);
        };
    platform::set_host_hooks(std::move(hooks));
  }
  // The 16-bit pixel at a screen position of a direct-colour mode.
  uint16_t screen_word(const std::vector<uint8_t>& screen, int row, int column) {
    // The line length comes from the settings that the run left behind, so this is meant for use
    // after a run. Pixels are two bytes, low byte first.
    const uint8_t* at = screen.data() + row * settings.bytes_per_line + 2 * column;
    return static_cast<uint16_t>(at[0] | at[1] << 8);
  }
  uint16_t screen_colour(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>(r << settings.field_r | g << settings.field_g |
                                 b << settings.field_b);
  }
  // Runs a hook the first time the card changes mode (the first set's screen).
  void at_first_mode_change(std::function<void()> action) {
    platform::HostHooks hooks = platform::host_hooks();
    // The lambda is mutable because it carries its own done flag between calls. Later mode
    // changes, such as the return to text, reach only the previous hook.
    hooks.before_mode_change = [previous = hooks.before_mode_change, action,
                                done = false]() mutable {
      previous();
      if (!done) action();
      done = true;
    };
    platform::set_host_hooks(std::move(hooks));
  }

  test_support::TestMachine machine;
  // The order of these members matters: folder needs dir's path when constructed, and is destroyed
  // first, so the old working directory is restored before dir goes.
  test_support::TempDir dir;
  WorkingFolder folder{dir.path()};
  std::vector<std::vector<uint8_t>> screens;
};

TEST_F(FlowTest, WithoutFileArgumentBannerThenUsage) {
  const platform::RunEnded end = machine.run({"-W0"});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(machine.console,
            banner +
                "\nTAVLO [-(options)] filename [filename]\n\n"
                "  Mn    : n= 0:320*200  1:640*480  2:800*600  3:1024*768\n"
                "  W[n]  : n=waiting time(sec.), n=NULL:wait until push any key\n"
                "  E     : Don't clear screen\n"
                "  Cn    : n= 0:256C  1:dither  2:error diffusion  3:32kC  4:64kC\n"
                "  On    : (only 256C) n= 0:def.256C  1:opt. palette  2:OS/2 palette\n"
                "  I     : Show info.\n"
                "  X[m:n]: X-axis magnify/reduce\n"
                "  Y[m:n]: Y-axis magnify/reduce\n"
                "  A     : disable anti-aliasing\n"
                "  ------ Emergency switches -----\n"
                "  S     : for OS/2 VDM window\n"
                "  U     : change US mode ('chev.exe' required)\n"
                "  B     : use 'write pixel' bios function\n"
                "  Vn    : n=videomode number\n"
                "  Pr:g:b: set r,g,b field position\n");
}

// -U comes before the bad word and is already in force, so the stop sends the switch back to
// Japanese although the switch to US mode was never made.
TEST_F(FlowTest, IllegalPStopsBeforeTheBanner) {
  for (const char* word : {"-P11:6", "-P11,6,0", "-P", "-P1:2:"}) {
    SCOPED_TRACE(word);
    test_support::TestMachine fresh;
    const platform::RunEnded end = fresh.run({"-U", word, "x.pic"});
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "Illegal 'P' parameter.");
    EXPECT_EQ(fresh.console, "Illegal 'P' parameter.\n");
    // The saved mode is set once, before anything is printed.
    EXPECT_EQ(platform::service_counts().set_mode, 1);
    EXPECT_EQ(fresh.text_console_at_mode_set, 0);
    EXPECT_EQ(fresh.commands, std::vector<std::string>{jp});
  }
}

TEST_F(FlowTest, FailedRegistrationEndsWith255) {
  machine.registration_fails = true;
  const platform::RunEnded end = machine.run({picture("a.pic", solid(8, 2, red))});
  EXPECT_EQ(end.status, 255);
  EXPECT_EQ(machine.console, "");
}

// b.pic exists, so only the early stop keeps slot 1 unstarted. No graphics mode has been set by
// then, but the code page has been switched and is switched back.
TEST_F(FlowTest, FirstArgumentMatchingNothingStopsBeforeTheSecondIsSearched) {
  picture("b.pic", solid(8, 2, red));
  const platform::RunEnded end = machine.run({"-U", "none*.pic", "b.pic"});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "Can't find file(s)");
  EXPECT_EQ(machine.console, banner + "Can't find file(s)\n");
  EXPECT_FALSE(tavlo::file_slots[1].started);
  EXPECT_EQ(platform::service_counts().vbe_set_mode, 0);
  EXPECT_EQ(machine.commands, (std::vector<std::string>{us, jp}));
}

TEST_F(FlowTest, OneFileIsOneSet) {
  const std::string a = picture("a.pic", solid(32, 8, red));
  const platform::RunEnded end = machine.run({"-W0", a});
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(machine.console, banner);
  EXPECT_EQ(machine.completed_sets, Sets{{a}});
  EXPECT_EQ(tavlo::sets_shown, 1);
  EXPECT_EQ(platform::service_counts().vbe_set_mode, 1);
  EXPECT_TRUE(platform::video_in_text_mode());  // the saved mode again at the end
  EXPECT_EQ(platform::blocks_held(), 0);
}

// The run ends when either argument runs out of matches. Had a3.pic been opened, the status would
// be 1 with "no PIC file".
TEST_F(FlowTest, TwoArgumentsPairTheirMatchesOneBelowTheOther) {
  picture("a1.pic", solid(16, 4, red));
  picture("a2.pic", solid(16, 4, red));
  picture("a3.pic", not_a_picture());  // no partner: never opened
  picture("b1.pic", solid(16, 4, blue));
  picture("b2.pic", solid(16, 4, blue));
  capture_screens();
  const platform::RunEnded end = machine.run({"-W0", "-X1:1", "-Y1:1", "a*.pic", "b*.pic"});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(machine.completed_sets, (Sets{{"a1.pic", "b1.pic"}, {"a2.pic", "b2.pic"}}));
  ASSERT_EQ(screens.size(), 2u);
  // (640 - 16) / 2 = 312, so columns 312 to 327 are lit and 311 and 328 must be black. Row 8 is
  // the first below both pictures.
  const int margin = (640 - 16) / 2;
  for (int row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    const uint16_t expected = row < 4   ? screen_colour(31, 0, 0)
                              : row < 8 ? screen_colour(0, 0, 31)
                                        : 0;
    EXPECT_EQ(screen_word(screens[1], row, margin), expected);
    EXPECT_EQ(screen_word(screens[1], row, margin + 15), expected);
    EXPECT_EQ(screen_word(screens[1], row, margin - 1), 0);
    EXPECT_EQ(screen_word(screens[1], row, margin + 16), 0);
  }
}

// The key drops the first set before b1.pic is opened, and its comment "first" is not shown
// either. The set still counts in sets_shown, since its drawing had begun, but not in
// completed_sets.
TEST_F(FlowTest, KeyWhileDrawingSkipsTheRestOfTheSet) {
  picture("a1.pic", solid(16, 8, red, "first"));
  picture("a2.pic", solid(16, 8, green));
  picture("b1.pic", not_a_picture());  // the abandoned set's second file
  picture("b2.pic", solid(16, 8, blue, "second"));
  machine.keys = {'k'};
  machine.polls_before_keys = 1;  // the key comes at the second line of a1
  const platform::RunEnded end = machine.run({"-W5", "a*.pic", "b*.pic"});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(machine.completed_sets, (Sets{{"a2.pic", "b2.pic"}}));
  EXPECT_EQ(machine.console, banner + "\nMessage from author....\nsecond\n\n");
  EXPECT_EQ(tavlo::sets_shown, 2);
  // Two waits of five seconds (the second set's and its message's): the
  // abandoned set did not wait.
  EXPECT_EQ(machine.time.seconds, 10);
}

// With -C0 the pictures are read once beforehand to build the palette. A key in that pass drops
// the set before the graphics mode is set, so it is not counted as shown, and the palette holds
// just the green of a2.pic.
TEST_F(FlowTest, KeyInTheFirstPreloadPreparesTheNextSetAsTheFirst) {
  picture("a1.pic", solid(16, 8, red));
  picture("a2.pic", solid(16, 8, green));
  machine.keys = {'k'};
  const platform::RunEnded end = machine.run({"-W0", "-C0", "a*.pic"});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(machine.console, banner + "Pre-loading...\nPre-loading...\nPalette initializing...\n");
  EXPECT_EQ(machine.completed_sets, Sets{{"a2.pic"}});
  EXPECT_EQ(tavlo::sets_shown, 1);
  EXPECT_EQ(tavlo::used_colours, 1);
  EXPECT_EQ(platform::service_counts().vbe_set_mode, 1);
}

TEST_F(FlowTest, CommentIsShownOnTheTextScreenThenGraphicsAgain) {
  picture("a1.pic", solid(16, 8, red, "hello"));
  picture("a2.pic", solid(16, 8, green));
  const platform::RunEnded end = machine.run({"-W0", "-U", "a*.pic"});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(machine.console, banner + "\nMessage from author....\nhello\n\n");
  EXPECT_EQ(machine.completed_sets.size(), 2u);
  // Start of the run, message text, second set's graphics, end of the run.
  EXPECT_EQ(machine.commands, (std::vector<std::string>{us, jp, us, jp}));
  EXPECT_EQ(platform::service_counts().vbe_set_mode, 2);  // each set after a message sets it again
  EXPECT_EQ(platform::service_counts().set_mode, 2);      // the message, then the end
}

// -W without a number waits for a key. The picture's four lines use up the four polls, so 'a' is
// first seen in the wait after the drawing and Escape is left for the wait after the message.
TEST_F(FlowTest, MessageHasASecondWait) {
  const std::string a = picture("a.pic", solid(16, 4, red, "hello"));
  machine.keys = {'a', 27};       // ends the wait after the set, then breaks the one after the text
  machine.polls_before_keys = 4;  // one poll per picture line
  const platform::RunEnded end = machine.run({"-W", a});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "break");
  EXPECT_EQ(machine.console, banner + "\nMessage from author....\nhello\n\nbreak\n");
}

TEST_F(FlowTest, OnlyTheFirstCommentOfASetIsShown) {
  const std::string a = picture("a.pic", solid(16, 4, red, "one"));
  const std::string b = picture("b.pic", solid(16, 4, blue, "two"));
  const platform::RunEnded end = machine.run({"-W0", a, b});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(machine.console, banner + "\nMessage from author....\none\n\n");
}

// Pixels go through the BIOS here, so the run neither asks for mode information nor moves the
// memory window.
TEST_F(FlowTest, BiosPixelsWithoutCUseErrorDiffusionAndNoModeSelection) {
  const std::string a = picture("a.pic", solid(16, 4, red));
  const platform::RunEnded end = machine.run({"-W0", "-B", a});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(settings.colour_mode, 2);
  EXPECT_EQ(settings.video_mode, 0);
  EXPECT_EQ(platform::service_counts().vbe_mode_info, 0);
  EXPECT_EQ(platform::service_counts().vbe_set_window, 0);
}

// Halving 100 gives 50 and a margin of (640 - 50) / 2 = 295. 101 * 3 / 2 is 151.5, which leaves a
// margin of 244 whole pixels. 640 * 63 / 50 is 806, wider than the screen, so the margin is 0. 768
// * 63 = 48384 would turn negative in 16 signed bits.
TEST_F(FlowTest, PicturesAreCentredByTheirScaledWidth) {
  struct Case {
    int width;
    std::string x;
    int margin;
  };
  // 768 x 63 overflows a signed 16-bit product: the margin must still be 0.
  for (const Case& c : {Case{640, "-X63:50", 0}, Case{768, "-X63:50", 0}, Case{100, "-X1:2", 295},
                        Case{101, "-X3:2", 244}}) {
    SCOPED_TRACE(c.width);
    test_support::TestMachine fresh;
    const std::string a = picture("c.pic", solid(static_cast<uint16_t>(c.width), 2, red));
    const platform::RunEnded end = fresh.run({"-W0", "-Y1:1", c.x, a});
    EXPECT_EQ(end.status, 0) << end.message;
    EXPECT_EQ(tavlo::picture_info.left_margin, c.margin);
  }
}

TEST_F(FlowTest, FileThatCannotBeOpenedAfterTheSearch) {
  const std::string a = picture("a.pic", solid(16, 4, red));
  // By the first mode change the search has already matched a.pic. Putting a folder in its place
  // then makes the later open fail, which a file missing from the start could not show.
  at_first_mode_change([&] {
    std::filesystem::remove(a);
    std::filesystem::create_directory(a);
  });
  const platform::RunEnded end = machine.run({"-W0", a});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "File can not open");
  EXPECT_TRUE(platform::video_in_text_mode());
  EXPECT_EQ(platform::blocks_held(), 0);
}

// Each turn lets one more allocation succeed than the turn before, so the failure moves through
// the run step by step. The loop ends at the first run that needs no more than it is allowed.
TEST_F(FlowTest, EveryAllocationFailureIsNotEnoughMemory) {
  const std::string a = picture("a.pic", solid(16, 4, red));
  const std::string b = picture("b.pic", solid(16, 4, blue));
  int failures = 0;
  for (int successes = 0; successes < 100; ++successes) {
    test_support::TestMachine fresh;
    platform::fail_allocation_after(successes);
    const platform::RunEnded end = fresh.run({"-W0", "-C0", a, b});
    // Checked before the break, so the successful run must release its memory too.
    EXPECT_EQ(platform::blocks_held(), 0);
    if (end.status == 0) break;
    SCOPED_TRACE(successes);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "Not enough memory");
    ++failures;
  }
  // Line ring, mode information, two colour tables, and a chain map for each
  // file in each pass, at least.
  EXPECT_GE(failures, 8);
  // Reaching 100 would mean that no run ever completed.
  EXPECT_LT(failures, 100);
}

// The names hold spaces, quotes and characters special to a shell. The command list must stay the
// same as for a plain name, with nothing of the file name in it.
TEST_F(FlowTest, OddFileNamesAreOpenedAsTheyAre) {
  for (const std::string name :
       {"a b.pic", "it's \"q\".pic", "x;y&z|w.pic", "$(touch z).pic", "`z` $HOME.pic"}) {
    SCOPED_TRACE(name);
    test_support::TestMachine fresh;
    const std::string path = picture(name, solid(8, 2, red));
    const platform::RunEnded end = fresh.run({"-W0", "-U", path});
    EXPECT_EQ(end.status, 0) << end.message;
    EXPECT_EQ(fresh.completed_sets, Sets{{path}});
    EXPECT_EQ(fresh.commands, (std::vector<std::string>{us, jp}));
  }
}

// The decoy bears the first 95 characters of the name. Cutting the name there would open the decoy
// and stop with "no PIC file".
TEST_F(FlowTest, LongNameIsNotCutIntoAnotherFile) {
  const std::string path = picture(std::string(200, 'L') + ".pic", solid(8, 2, red));
  picture(path.substr(0, 95), not_a_picture());
  const platform::RunEnded end = machine.run({"-W0", path});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(machine.completed_sets, Sets{{path}});
}

}  // namespace
