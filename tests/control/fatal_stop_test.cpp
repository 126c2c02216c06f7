/*
 * Exercises the waits between pictures, the keyboard poll, the fatal stop and the code page switch
 * on a simulated machine. A test loads the clock, key queue or command result of a TestMachine,
 * calls viewer functions, then reads back the clock, console, counters or command list. An
 * operation that ends the run throws platform::RunEnded, which ending_of turns into a value. The
 * viewer's settings are global, so tests assign the ones they depend on after their machine is
 * constructed.
 */
#include "control/fatal_stop.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "control/flow.h"
#include "control/options.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace {

using tavlo::settings;

// Runs one viewer operation and returns how the run ended, if it did.
template <typename Operation>
std::optional<platform::RunEnded> ending_of(Operation operation) {
  // Only RunEnded is caught, so an exception of another type still fails the test.
  try {
    operation();
  } catch (const platform::RunEnded& end) {
    return end;
  }
  return std::nullopt;
}

class WaitTest : public ::testing::Test {
 protected:
  test_support::TestMachine machine;
};

// 30 + 59 = 89, which is second 29 of the next minute.
TEST_F(WaitTest, TimedWaitEndsAtTheTargetSecond) {
  machine.time = {12, 0, 30, 0};
  settings.wait_seconds = 59;
  tavlo::wait_between_pictures(true);
  // The first reading of second 29 (one turn later) ends it.
  EXPECT_EQ(machine.time.minutes, 1);
  EXPECT_EQ(machine.time.seconds, 29);
  EXPECT_EQ(machine.time.hundredths, machine.clock_step_hundredths);
}

// 30 - 36 = -6, which wraps to 54, so the wait lasts 24 seconds within the same minute.
TEST_F(WaitTest, NegativeTimedWaitStillEnds) {
  // W40000 leaves -36: the wait ends at second 54 instead of never.
  machine.time = {12, 0, 30, 0};
  settings.wait_seconds = -36;
  tavlo::wait_between_pictures(false);
  EXPECT_EQ(machine.time.minutes, 0);
  EXPECT_EQ(machine.time.seconds, 54);
}

TEST_F(WaitTest, KeyEndsTimedWaitAndIsConsumed) {
  settings.wait_seconds = 30;
  machine.keys = {'a', 'b'};
  // Holds both keys back so that the wait is already running when 'a' arrives.
  machine.polls_before_keys = 20;
  tavlo::wait_between_pictures(true);
  EXPECT_LT(machine.clock_reads, 40);  // far from 30 seconds
  EXPECT_EQ(machine.keys.size(), 1u);
  EXPECT_TRUE(platform::key_check());
  EXPECT_EQ(platform::key_read(), 'b');  // 'a' went with the wait
}

// -1 waits for a key and 5 waits on the clock; Escape (27) must end the run from either.
TEST(WaitEscape, EscapeInAnyWaitBreaks) {
  for (const int wait : {-1, 5}) {
    SCOPED_TRACE(wait);
    test_support::TestMachine fresh;
    settings.wait_seconds = static_cast<int16_t>(wait);
    fresh.keys = {27};
    const auto end = ending_of([] { tavlo::wait_between_pictures(true); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->message, "break");
    EXPECT_EQ(fresh.console, "break\n");
  }
}

TEST_F(WaitTest, KeyWaitWithoutInputEndsAtOnceAndNoWaitReadsNothing) {
  settings.wait_seconds = -1;
  tavlo::wait_between_pictures(true);  // returns: the input source has ended
  settings.wait_seconds = 0;
  // The key wait above has polled already, so the zero wait is measured from here. The clock count
  // needs no such base, since neither wait may read the clock.
  const int polls = machine.polls;
  tavlo::wait_between_pictures(true);
  EXPECT_EQ(machine.polls, polls);
  EXPECT_EQ(machine.clock_reads, 0);
}

TEST_F(WaitTest, OsTwoWindowReloadsThePaletteOnlyAfterPicturesInPaletteModes) {
  struct Case {
    bool after_pictures;
    uint8_t colour_mode;
    int reloads;
  };
  settings.os2_window = true;
  settings.wait_seconds = 0;
  for (const Case c : {Case{true, 0, 1}, Case{true, 2, 1}, Case{true, 3, 0}, Case{true, 4, 0},
                       Case{false, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.after_pictures << " " << int{c.colour_mode});
    settings.colour_mode = c.colour_mode;
    // The count runs on through the loop, so each case is judged by its increase.
    const int before = platform::service_counts().set_dac_block;
    tavlo::wait_between_pictures(c.after_pictures);
    EXPECT_EQ(platform::service_counts().set_dac_block - before, c.reloads);
  }
}

TEST_F(WaitTest, PollTakesOneKeyAtATime) {
  EXPECT_EQ(tavlo::poll_keyboard(), 0);
  machine.keys = {'x', 27};
  EXPECT_EQ(tavlo::poll_keyboard(), 1);
  const auto end = ending_of([] { tavlo::poll_keyboard(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->message, "break");
}

// The mode change records how much console text existed: "earlier" and its newline make 8
// characters. Printing the message first would have made it 18.
TEST(FatalStop, SetsTheSavedModeBeforeTheMessage) {
  test_support::TestMachine machine;
  tavlo::saved_video_mode = 3;
  platform::vbe_set_mode(0x111);
  machine.console = "earlier\n";
  const auto end = ending_of([] { tavlo::fatal_stop("size over"); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->message, "size over");
  EXPECT_EQ(machine.console, "earlier\nsize over\n");
  EXPECT_EQ(machine.text_console_at_mode_set, 8);  // the mode came first
  EXPECT_TRUE(platform::video_in_text_mode());
  EXPECT_EQ(platform::current_video_mode(), 3);
  EXPECT_TRUE(machine.commands.empty());  // no code page without U
}

TEST(CodePage, RunnerFailuresEachHaveTheirMessage) {
  struct Case {
    int reason;
    const char* message;
  };
  for (const Case c : {Case{ENOENT, "can not find 'chev.exe'"}, Case{ENOMEM, "Not enough memory"},
                       Case{EACCES, "somethig wrong in 'chev.exe'"}}) {
    SCOPED_TRACE(c.message);
    test_support::TestMachine machine;
    machine.command_status = -1;
    machine.command_reason = c.reason;
    // With this set, fatal_stop also tries to switch back, which gives the second command below.
    settings.us_mode = true;
    const auto end = ending_of([] { tavlo::switch_code_page(false); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->message, c.message);
    // fatal_stop tried Japanese mode once; its failure came back and was not retried.
    EXPECT_EQ(machine.commands, (std::vector<std::string>{"CHEV us /f >NUL", "CHEV jp /f >NUL"}));
    EXPECT_EQ(machine.console, std::string(c.message) + "\n");
  }
}

// A status of 0 or more means that the command ran, whatever it returned, so the ENOENT left in
// command_reason must be ignored. Only -1 reports a failure of the runner itself.
TEST(CodePage, ToolFailuresAreAccepted) {
  test_support::TestMachine machine;
  for (const int status : {0, 1, 127, 255}) {
    machine.command_status = status;
    machine.command_reason = ENOENT;
    tavlo::switch_code_page(status % 2 == 0);
  }
  EXPECT_EQ(machine.commands.size(), 4u);
  EXPECT_EQ(machine.console, "");
}

// Here the switch fails while a stop is already under way. Its own error must neither replace the
// first message nor print a second one.
TEST(CodePage, FailedSwitchInsideFatalStopKeepsTheFirstMessage) {
  test_support::TestMachine machine;
  machine.command_status = -1;
  machine.command_reason = ENOENT;
  settings.us_mode = true;
  const auto end = ending_of([] { tavlo::fatal_stop("no PIC file"); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->message, "no PIC file");
  EXPECT_EQ(machine.console, "no PIC file\n");
  EXPECT_EQ(machine.commands, std::vector<std::string>{"CHEV jp /f >NUL"});
}

}  // namespace
