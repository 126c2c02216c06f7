// A terminal's bytes as BIOS keys, and the terminal's mode while they are read.
#include "host/terminal_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/keys.h"
#include "host/terminal_restore.h"
#include "platform/keyboard.h"

namespace {

using namespace std::chrono_literals;

// One row of the parser table: bytes at the front of the input, and the key expected to be cut
// from them. A row fixes both how many bytes the key uses up, so that the rest is left for the
// next call, and its code, which is 0 for keys without an ASCII code.
struct ParseCase {
  const char* name;
  std::string bytes;
  // True says that no more bytes follow, so an unfinished key must be settled: a lone ESC gives
  // length 0 while this is false, and length 1 with code 27 once it is true.
  bool complete;
  std::size_t length;  // 0: the key may still go on
  uint8_t code;
};

class ParseTerminalKey : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTerminalKey, CutsOneKey) {
  const ParseCase& c = GetParam();
  const host::TerminalKey key = host::parse_terminal_key(c.bytes, c.complete);
  EXPECT_EQ(key.length, c.length);
  // With length 0 no key has been cut yet, so the code in such a row is only filler and is not
  // compared.
  if (c.length > 0) {
    EXPECT_EQ(key.code, c.code);
  }
}

// Lengths short of the input show where a key stops: the carriage return that breaks off ESC [ 1
// is not swallowed (3 of 4 bytes), and ESC ESC x gives up only its first ESC, whereas ESC ESC [ A
// is one key of 4 bytes. The names become test names, so each must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Keys, ParseTerminalKey,
    testing::Values(ParseCase{"Letter", "ab", false, 1, 'a'},
                    ParseCase{"EnterIsCarriageReturn", "\r", false, 1, 13},
                    ParseCase{"DelIsBackspace", "\x7f", false, 1, 8},
                    ParseCase{"ControlC", "\x03", false, 1, 3},
                    ParseCase{"LoneEscWaitsForMore", "\x1b", false, 0, 0},
                    ParseCase{"LoneEscOnceNothingFollows", "\x1b", true, 1, 27},
                    ParseCase{"ArrowIsOneKeyWithoutCode", "\x1b[Aq", false, 3, 0},
                    ParseCase{"FunctionKeyWithParameters", "\x1b[15~", false, 5, 0},
                    ParseCase{"ModifiedArrow", "\x1b[1;5C", false, 6, 0},
                    ParseCase{"Ss3FunctionKey", "\x1bOP", false, 3, 0},
                    ParseCase{"LinuxConsoleFunctionKey", "\x1b[[A", false, 4, 0},
                    ParseCase{"UnfinishedSequenceWaits", "\x1b[1;", false, 0, 0},
                    ParseCase{"UnfinishedSequenceTakenAsItStands", "\x1b[1;", true, 4, 0},
                    ParseCase{"SequenceBrokenOffByAControlByte", "\x1b[1\r", false, 3, 0},
                    ParseCase{"AltWithALetter", "\x1bx", false, 2, 0},
                    ParseCase{"TwoEscPressed", "\x1b\x1b", true, 1, 27},
                    ParseCase{"EscThenALetter", "\x1b\x1bx", false, 1, 27},
                    ParseCase{"AltWithAnArrow", "\x1b\x1b[A", false, 4, 0},
                    ParseCase{"CharacterOutsideAscii", "\xc3\xa9z", false, 2, 0},
                    ParseCase{"CharacterNotYetWhole", "\xe2\x82", false, 0, 0},
                    ParseCase{"StrayContinuationByte", "\xa9", false, 1, 0}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

// The key source on a pseudo-terminal: the test writes what the user types
// into its master side.
class TerminalKeys : public testing::Test {
 protected:
  void SetUp() override {
    platform::reset_keyboard();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    // The slave side can be opened only after grantpt and unlockpt; O_NOCTTY keeps it from
    // becoming the test process's controlling terminal.
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_, 0);
    ASSERT_EQ(tcgetattr(terminal_, &found_), 0);
  }
  // Also runs when an assertion in SetUp failed, hence the checks for descriptors that were never
  // opened.
  void TearDown() override {
    host::reset_terminal_restore();
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
    platform::reset_keyboard();
  }
  // The terminal's input mode is applied as the bytes are written, so call this after the key
  // source is made; under the mode found, a typed carriage return could arrive as a newline.
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios mode() const {
    termios now{};
    tcgetattr(terminal_, &now);
    return now;
  }
  // Empties the keyboard buffer, taking a room of 15 to mean that no key is left. Keys without a
  // code come out as NUL bytes, so expected strings need an explicit length.
  static std::string drain() {
    std::string keys;
    while (platform::key_buffer_room() < 15) keys += static_cast<char>(platform::key_read());
    return keys;
  }

  int master_ = -1;
  int terminal_ = -1;
  termios found_{};
};

TEST_F(TerminalKeys, NoEchoNoLineEditingWhileReadingAndTheModeComesBackWhole) {
  {
    auto keys = host::make_terminal_keys(terminal_);
    ASSERT_NE(keys, nullptr);
    const termios reading = mode();
    EXPECT_FALSE(reading.c_lflag & ECHO);
    EXPECT_FALSE(reading.c_lflag & ICANON);
    EXPECT_FALSE(reading.c_iflag & ICRNL) << "Enter stays 0Dh";
    EXPECT_TRUE(reading.c_lflag & ISIG) << "Ctrl-C still interrupts";
    EXPECT_TRUE(reading.c_oflag & OPOST) << "\\n still returns the carriage";
    keys->restore();
    EXPECT_EQ(mode().c_lflag, found_.c_lflag);
    EXPECT_EQ(mode().c_iflag, found_.c_iflag);
    // Nothing calls restore on this second source; leaving the block destroys it first and then
    // the already restored one, and the mode must be intact after both.
    const auto again = host::make_terminal_keys(terminal_);  // and once more, then its end
  }
  EXPECT_EQ(mode().c_lflag, found_.c_lflag) << "the source's end restores too";
  EXPECT_EQ(mode().c_iflag, found_.c_iflag);
}

TEST_F(TerminalKeys, EscapeSequencesAreOrdinaryKeysAndALoneEscIsEsc) {
  auto keys = host::make_terminal_keys(terminal_);
  ASSERT_NE(keys, nullptr);
  type("a\r\x1b[A\x1bOQ\x7f\x1b");
  EXPECT_TRUE(keys->pump(false));
  // Ten bytes typed make six keys: the arrow and the function key become one NUL each, DEL becomes
  // backspace, and the final ESC counts as ESC because nothing follows it.
  EXPECT_EQ(drain(), std::string("a\r\0\0\b\x1b", 6));
}

TEST_F(TerminalKeys, ASequenceThatArrivesInPiecesIsStillOneKey) {
  auto keys = host::make_terminal_keys(terminal_);
  ASSERT_NE(keys, nullptr);
  std::thread typist([this] {
    type("\x1b");
    std::this_thread::sleep_for(5ms);
    type("[2");
    std::this_thread::sleep_for(5ms);
    type("4~");
  });
  EXPECT_TRUE(keys->pump(true));
  typist.join();
  // With the typist finished, a second pump collects whatever the first left behind, so a sequence
  // cut too early would show up as extra keys.
  keys->pump(false);
  EXPECT_EQ(drain(), std::string(1, '\0'));
}

TEST_F(TerminalKeys, MoreKeysThanTheBufferHoldsWaitTheirTurn) {
  auto keys = host::make_terminal_keys(terminal_);
  ASSERT_NE(keys, nullptr);
  const std::string typed = "0123456789abcdefghij\x1b[Bxyz";
  type(typed);
  std::string got;
  for (int turn = 0; turn < 5; ++turn) {
    keys->pump(false);
    got += drain();
  }
  // The 26 bytes are 24 keys, as the three-byte arrow counts once. At 15 keys a turn, two turns
  // would do (15 + 9); the others are slack.
  EXPECT_EQ(got, std::string("0123456789abcdefghij\0xyz", 24));
}

TEST_F(TerminalKeys, AHungUpTerminalEndsTheSourceInsteadOfWaitingForever) {
  auto keys = host::make_terminal_keys(terminal_);
  ASSERT_NE(keys, nullptr);
  close(master_);
  // Keeps TearDown from closing the same descriptor again.
  master_ = -1;
  EXPECT_FALSE(keys->pump(true));
  EXPECT_FALSE(keys->pump(false)) << "ended for good";
}

TEST(TerminalKeySource, IsRefusedForWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // An open descriptor that is no terminal is refused just like the invalid -1 below.
  EXPECT_EQ(host::make_terminal_keys(fds[0]), nullptr);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(host::make_terminal_keys(-1), nullptr);
}

}  // namespace
