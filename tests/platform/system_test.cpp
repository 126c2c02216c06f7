// Blocks, the end of a run, the command runner, and the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "support/test_support.h"

namespace {

TEST(Blocks, AreZeroFilledCountedAndCanBeMadeToFail) {
  // -1 switches the forced failure off, whatever an earlier test left. The count of held blocks is
  // shared by the whole process, so the checks are relative to it.
  platform::fail_allocation_after(-1);
  const int held = platform::blocks_held();
  auto* big = static_cast<uint8_t*>(platform::allocate_block(70000));
  ASSERT_NE(big, nullptr);
  // The size is above 64 KiB, and a step of 997 samples the block up to byte 69790.
  for (int i = 0; i < 70000; i += 997) EXPECT_EQ(big[i], 0);
  EXPECT_EQ(platform::blocks_held(), held + 1);

  // One more allocation succeeds, then each one fails until -1 is set again. Failed calls do not
  // raise the count.
  platform::fail_allocation_after(1);
  void* one = platform::allocate_block(16);
  EXPECT_NE(one, nullptr);
  EXPECT_EQ(platform::allocate_block(16), nullptr);
  EXPECT_EQ(platform::allocate_block(16), nullptr) << "memory stays short";
  EXPECT_EQ(platform::blocks_held(), held + 2);
  platform::fail_allocation_after(-1);
  // A size of 0 still gives a block that is counted and must be released.
  void* again = platform::allocate_block(0);
  EXPECT_NE(again, nullptr);

  for (void* block : {static_cast<void*>(big), one, again}) platform::release_block(block);
  // Releasing null is allowed and leaves the count alone.
  platform::release_block(nullptr);
  EXPECT_EQ(platform::blocks_held(), held);
}

// The clean-ups below capture nothing, so they record their order in this global; each test that
// uses it clears it first.
std::vector<int> cleanup_order;

TEST(Exit, EndsTheRunWithItsStatusAndRunsCleanUpsLastFirstOnce) {
  platform::set_host_hooks({});
  cleanup_order.clear();
  ASSERT_TRUE(platform::register_exit_cleanup([] { cleanup_order.push_back(1); }));
  ASSERT_TRUE(platform::register_exit_cleanup([] { cleanup_order.push_back(2); }));
  try {
    platform::dos_exit(1, "break");
    // dos_exit leaves by throwing RunEnded, so control reaches this line only if it came back.
    FAIL() << "dos_exit returned";
  } catch (const platform::RunEnded& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "break");
  }
  platform::run_exit_cleanup();
  // The second call finds nothing left to run, so the order still has two entries.
  platform::run_exit_cleanup();
  EXPECT_EQ(cleanup_order, (std::vector<int>{2, 1}));
}

TEST(Exit, RegistrationCanFail) {
  platform::HostHooks hooks;
  // When the host refuses, the clean-up is not kept, and running the clean-ups does not call it.
  hooks.register_exit_cleanup = [] { return false; };
  platform::set_host_hooks(hooks);
  cleanup_order.clear();
  EXPECT_FALSE(platform::register_exit_cleanup([] { cleanup_order.push_back(3); }));
  platform::run_exit_cleanup();
  EXPECT_TRUE(cleanup_order.empty());
  platform::set_host_hooks({});
}

// Runs a command with the host's standard output and error sent to a file,
// and gives back what landed there.
struct Captured {
  int status;
  int reason;
  std::string output;
};

// The redirection is done on descriptors 1 and 2 themselves, because a child process inherits
// those and knows nothing of this program's streams.
Captured run_captured(const std::string& line) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "out").string();
  // Text still buffered by the test must leave first, or it could be flushed into the capture
  // file.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 1);
  dup2(file, 2);
  // Descriptors 1 and 2 keep the file open. Both share one file offset, so output and errors
  // follow each other instead of overwriting.
  close(file);
  Captured result{};
  result.status = platform::run_command(line, result.reason);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  // The file has to be read before dir goes out of scope and the folder is removed.
  const auto bytes = test_support::read_file(path);
  result.output.assign(bytes.begin(), bytes.end());
  return result;
}

class Runner : public testing::Test {
 protected:
  void SetUp() override {
    platform::set_host_hooks({});
    if (const char* old = std::getenv("COMSPEC")) saved = old;
    // With COMSPEC gone the runner falls back to its own interpreter, so the caller's environment
    // does not change the results.
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    // An empty string stands for "was not set", so an empty COMSPEC is also restored as unset.
    if (saved.empty())
      unsetenv("COMSPEC");
    else
      setenv("COMSPEC", saved.c_str(), 1);
  }
  std::string saved;
};

TEST_F(Runner, ReturnsTheInterpretersStatus) {
  EXPECT_EQ(run_captured("exit 3").status, 3);
  const Captured shown = run_captured("echo shown; echo also 1>&2");
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.output, "shown\nalso\n");
}

TEST_F(Runner, NulSendsBothStreamsToTheNullDevice) {
  test_support::TempDir dir;
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  // A shell would apply the redirection to the last command only and create a file called NUL in
  // the current folder. The cd makes such a file show up in dir.
  const Captured quiet = run_captured(cd + "echo hidden; echo hidden 1>&2; exit 4 >NUL");
  EXPECT_EQ(quiet.status, 4);
  EXPECT_EQ(quiet.output, "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "NUL")) << "no file named NUL";
  // The word is taken in either case and with spaces after it.
  EXPECT_EQ(run_captured(cd + "echo hidden  >nul  ").output, "");
}

TEST_F(Runner, MissingInterpreterGivesMinusOneAndTheReason) {
  setenv("COMSPEC", "/nonexistent/COMMAND.COM", 1);
  Captured missing = run_captured("CHEV us /f >NUL");
  EXPECT_EQ(missing.status, -1);
  // The reason is an errno value: ENOENT when the interpreter does not exist, EACCES below when
  // the file may not be executed.
  EXPECT_EQ(missing.reason, ENOENT);

  test_support::TempDir dir;
  const auto text = dir.write("not-a-program", {'h', 'i'});
  setenv("COMSPEC", text.c_str(), 1);
  Captured refused = run_captured("CHEV us /f >NUL");
  EXPECT_EQ(refused.status, -1);
  EXPECT_EQ(refused.reason, EACCES);

  setenv("COMSPEC", "/bin/sh", 1);
  // Here the shell did start, so its own "command not found" status comes back instead of -1.
  EXPECT_EQ(run_captured("CHEV us /f >NUL").status, 127) << "the tool itself is missing";
}

}  // namespace

namespace {

// Text from a picture's comment or a file name reaches the host terminal: its
// control bytes must not act there.
TEST(Console, ShowsControlBytesAsQuestionMarks) {
  std::string written;
  platform::HostHooks hooks;
  hooks.console_write = [&](std::string_view text) { written.append(text); };
  platform::set_host_hooks(std::move(hooks));
  // ESC, BEL and DEL become question marks one for one. Tab, carriage return, line feed and the
  // bytes from 0x80 up pass unchanged.
  platform::console_write("hi\x1b]0;title\x07\x1b[2J\x7f\tend\r\n\x83\x65\x83\x58");
  platform::set_host_hooks({});
  EXPECT_EQ(written, "hi?]0;title??[2J?\tend\r\n\x83\x65\x83\x58");
}

}  // namespace
