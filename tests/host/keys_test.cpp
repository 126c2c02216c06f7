/*
 * Checks a key source that reads bytes from a pipe descriptor and puts them in the platform's
 * shared keyboard buffer. Each pipe test makes a fresh pipe, pumps the source, then empties the
 * buffer through drain_keys to compare what arrived. The buffer is global state, so it is reset
 * before and after each of those tests.
 */
#include "host/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/keyboard.h"

namespace {

// Takes keys until the buffer reports 15 free places, its empty state, so key_read is not called
// with nothing to read.
std::string drain_keys() {
  std::string keys;
  while (platform::key_buffer_room() < 15) keys += static_cast<char>(platform::key_read());
  return keys;
}

class PipeKeys : public testing::Test {
 protected:
  void SetUp() override {
    platform::reset_keyboard();
    ASSERT_EQ(pipe(fds), 0);
  }
  void TearDown() override {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    platform::reset_keyboard();
  }
  void close_writer() {
    close(fds[1]);
    // The -1 keeps TearDown from closing the same descriptor twice.
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST_F(PipeKeys, EveryByteIsAKeyAndTheEndOfThePipeEndsTheSource) {
  auto keys = host::make_pipe_keys(fds[0]);
  EXPECT_TRUE(keys->pump(false)) << "an open, empty pipe: nothing yet, no wait";
  EXPECT_EQ(drain_keys(), "");
  ASSERT_EQ(write(fds[1], "a\x1b\0z", 4), 4);
  EXPECT_TRUE(keys->pump(false));
  EXPECT_EQ(drain_keys(), std::string("a\x1b\0z", 4));
  close_writer();
  EXPECT_FALSE(keys->pump(false));
  EXPECT_FALSE(keys->pump(true)) << "ended for good";
}

TEST_F(PipeKeys, MoreBytesThanTheBufferHoldsArriveWhole) {
  auto keys = host::make_pipe_keys(fds[0]);
  // 36 bytes against 15 places: one pump cannot deliver them, so the loop has to drain between
  // pumps.
  const std::string typed = "0123456789abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  close_writer();
  std::string got;
  while (keys->pump(false)) got += drain_keys();
  EXPECT_EQ(got, typed);
}

TEST_F(PipeKeys, WaitingPumpBlocksUntilAByteArrives) {
  auto keys = host::make_pipe_keys(fds[0]);
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)!write(fds[1], "q", 1);
  });
  EXPECT_TRUE(keys->pump(true));
  typist.join();
  EXPECT_EQ(drain_keys(), "q");
}

TEST(KeySources, NullDeviceAndBadDescriptorsHaveEnded) {
  platform::reset_keyboard();
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(host::make_pipe_keys(null)->pump(true));
  close(null);
  EXPECT_FALSE(host::make_pipe_keys(null)->pump(false)) << "a closed descriptor";
  EXPECT_FALSE(host::make_pipe_keys(-1)->pump(true));
  EXPECT_EQ(platform::key_buffer_room(), 15);
}

}  // namespace
