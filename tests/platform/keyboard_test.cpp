/*
 * Pushes keys into the platform's key buffer and reads them back, with and without a host that
 * supplies more, and checks the clock the same way. A check or read that finds the buffer empty
 * calls the host's pump_keys, which may push keys and returns false once its source has ended.
 * Buffer and hooks outlast a single test, so the fixture resets both before and after each
 * keyboard test.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/clock.h"
#include "platform/host_hooks.h"

namespace {

class Keyboard : public testing::Test {
 protected:
  void SetUp() override {
    platform::set_host_hooks({});
    platform::reset_keyboard();
  }
  void TearDown() override {
    platform::set_host_hooks({});
    platform::reset_keyboard();
  }
};

TEST_F(Keyboard, EachKeyIsReadOnceInOrder) {
  platform::push_key('a');
  platform::push_key(0x1B);
  // Zero is a key like others, so a read of 0 does not mean that nothing was waiting.
  platform::push_key(0);
  EXPECT_TRUE(platform::key_check());
  EXPECT_TRUE(platform::key_check()) << "a check leaves the key waiting";
  EXPECT_EQ(platform::key_read(), 'a');
  EXPECT_EQ(platform::key_read(), 0x1B);
  EXPECT_EQ(platform::key_read(), 0);
  EXPECT_FALSE(platform::key_check());
}

TEST_F(Keyboard, FullBufferDropsFurtherKeys) {
  // The buffer holds 15 keys: 'A' to 'O' stay, and 'P' to 'T' are dropped without disturbing them.
  for (int i = 0; i < 20; ++i) platform::push_key(static_cast<uint8_t>('A' + i));
  EXPECT_EQ(platform::key_buffer_room(), 0);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(platform::key_read(), 'A' + i);
  EXPECT_FALSE(platform::key_check());
  EXPECT_EQ(platform::key_buffer_room(), 15);
}

TEST_F(Keyboard, ReadWithNoInputSourceGivesCarriageReturnAtOnce) {
  EXPECT_EQ(platform::key_read(), platform::key_end_of_input);
  platform::HostHooks hooks;
  int pumps = 0;
  hooks.pump_keys = [&](bool) {
    ++pumps;
    // False means the source has ended, so the read gives up after one pump.
    return false;
  };
  platform::set_host_hooks(hooks);
  EXPECT_EQ(platform::key_read(), 0x0D);
  EXPECT_EQ(pumps, 1);
}

TEST_F(Keyboard, ChecksPollAndReadsWaitThroughTheHost) {
  std::deque<uint8_t> typed = {'x', 'y'};
  std::vector<bool> waits;
  platform::HostHooks hooks;
  hooks.pump_keys = [&](bool wait) {
    waits.push_back(wait);
    // Keys arrive only while the viewer blocks, and the second only on the
    // second blocking pump.
    if (wait && !typed.empty() && waits.size() % 2 == 0) {
      platform::push_key(typed.front());
      typed.pop_front();
    }
    // After 'y' is pushed nothing is left to type, but the room is 14, so the source still counts
    // as alive. Once 'y' is read the room is 15 and the next pump ends it.
    return !typed.empty() || platform::key_buffer_room() < 15;
  };
  platform::set_host_hooks(hooks);
  EXPECT_FALSE(platform::key_check());
  EXPECT_EQ(platform::key_read(), 'x');
  EXPECT_EQ(platform::key_read(), 'y');
  // The check pumps once without waiting. 'x' arrives on pump 2; pump 3 brings nothing, so the
  // read pumps again and gets 'y' on pump 4.
  EXPECT_EQ(waits, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(platform::key_read(), 0x0D) << "the source has ended";
}

TEST(Clock, ComesFromTheHostWhenItGivesTheTime) {
  platform::HostHooks hooks;
  hooks.time_of_day = [] { return platform::DosTime{23, 59, 58, 99}; };
  platform::set_host_hooks(hooks);
  const platform::DosTime t = platform::dos_get_time();
  EXPECT_EQ(t.hours, 23);
  EXPECT_EQ(t.seconds, 58);
  EXPECT_EQ(t.hundredths, 99);
  platform::set_host_hooks({});
  // The real time can't be known here, so only the ranges are checked.
  const platform::DosTime real = platform::dos_get_time();
  EXPECT_LT(real.hours, 24);
  EXPECT_LT(real.minutes, 60);
  EXPECT_LT(real.seconds, 60);
  EXPECT_LT(real.hundredths, 100);
}

}  // namespace
