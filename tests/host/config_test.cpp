/*
 * Checks host::read_host_config by setting environment variables and comparing the configuration,
 * or the exact error text, that comes back. Tables pair a variable's value with what it must give,
 * and ScopedEnv holds the value for one row and restores the variable when the row's scope ends. A
 * refused value shows as an empty optional with the message in the error string passed in. The
 * last two tests leave the environment alone: one computes shown sizes, the other passes a
 * hand-built configuration to host::open_display.
 */
#include "host/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace {

// Sets (or, with nullptr, unsets) a variable for one test, then puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv or unsetenv runs, because the pointer
    // getenv returns need not stay valid once the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value and an empty string are different cases here: null removes the variable, ""
    // leaves it set but empty.
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again rather than left empty; the optional
    // without a value records that case.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, not copied, so the name must outlive the object. The tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// One pair of TAVLO_DISPLAY and TAVLO_CARD values with the expected result. A null display or card
// means the variable is unset. When error is given, the kind, directory and card name are not
// compared, so refused rows leave them empty.
struct ConfigCase {
  const char* display;
  const char* card;
  host::DisplayKind kind;
  const char* png_directory;
  const char* card_name;
  const char* error;  // nullptr: accepted
};

// Unset and empty must give the same defaults. For png, everything after the first colon is the
// directory, so "png:/tmp/a b:c" gives "/tmp/a b:c", while "png:" with nothing after it is
// refused. Names match by case. Control bytes in a refused value are shown escaped, a newline as
// \x0A, which keeps the message on one line.
const ConfigCase config_cases[] = {
    {nullptr, nullptr, host::DisplayKind::automatic, "", "svga", nullptr},
    {"", "", host::DisplayKind::automatic, "", "svga", nullptr},
    {"auto", "vga", host::DisplayKind::automatic, "", "vga", nullptr},
    {"window", "window-b", host::DisplayKind::window, "", "window-b", nullptr},
    {"terminal", "no64k", host::DisplayKind::terminal, "", "no64k", nullptr},
    {"none", "zero-fields", host::DisplayKind::none, "", "zero-fields", nullptr},
    {"png:shots", "padded", host::DisplayKind::png, "shots", "padded", nullptr},
    {"png:/tmp/a b:c", nullptr, host::DisplayKind::png, "/tmp/a b:c", "svga", nullptr},
    {"foo",
     nullptr,
     {},
     "",
     "",
     "TAVLO_DISPLAY: unknown value 'foo' (choose auto, window, terminal, png:DIR or none)"},
    {"png:",
     nullptr,
     {},
     "",
     "",
     "TAVLO_DISPLAY: unknown value 'png:' (choose auto, window, terminal, png:DIR or none)"},
    {"Window",
     nullptr,
     {},
     "",
     "",
     "TAVLO_DISPLAY: unknown value 'Window' (choose auto, window, terminal, png:DIR or none)"},
    {"none\n\x1b[2J",
     nullptr,
     {},
     "",
     "",
     "TAVLO_DISPLAY: unknown value 'none\\x0A\\x1B[2J' (choose auto, window, terminal, png:DIR or "
     "none)"},
    {"none",
     "x",
     {},
     "",
     "",
     "TAVLO_CARD: unknown card 'x' (choose svga, vga, window-b, no64k, zero-fields, padded)"},
    {"none",
     "SVGA",
     {},
     "",
     "",
     "TAVLO_CARD: unknown card 'SVGA' (choose svga, vga, window-b, no64k, zero-fields, padded)"},
};

TEST(HostConfig, ReadsDisplayAndCardFromTheEnvironment) {
  for (const ConfigCase& c : config_cases) {
    // Both guards are rebuilt for each row and undone at its end, so no row sees the values of the
    // one before.
    const ScopedEnv display("TAVLO_DISPLAY", c.display);
    const ScopedEnv card("TAVLO_CARD", c.card);
    std::string error;
    const auto config = host::read_host_config(error);
    const std::string label =
        std::string(c.display ? c.display : "<unset>") + " / " + (c.card ? c.card : "<unset>");
    if (c.error) {
      EXPECT_FALSE(config) << label;
      EXPECT_EQ(error, c.error) << label;
      continue;
    }
    // ASSERT rather than EXPECT: the lines below dereference the optional, which must not happen
    // when it is empty.
    ASSERT_TRUE(config) << label << ": " << error;
    EXPECT_EQ(config->display, c.kind) << label;
    EXPECT_EQ(config->png_directory, c.png_directory) << label;
    // The profile is reached through a pointer, so it is checked before its name is read.
    ASSERT_NE(config->card, nullptr);
    EXPECT_EQ(config->card->name, c.card_name) << label;
  }
}

TEST(HostConfig, ReadsTheTerminalOutput) {
  // Fixes the display choice, so that a value from the surrounding environment cannot decide the
  // result.
  const ScopedEnv display("TAVLO_DISPLAY", "none");
  const struct {
    const char* value;
    host::TerminalOutput output;
  } accepted[] = {
      {nullptr, host::TerminalOutput::automatic}, {"", host::TerminalOutput::automatic},
      {"auto", host::TerminalOutput::automatic},  {"symbols", host::TerminalOutput::symbols},
      {"sixels", host::TerminalOutput::sixels},   {"kitty", host::TerminalOutput::kitty},
      {"iterm2", host::TerminalOutput::iterm2}};
  for (const auto& c : accepted) {
    const ScopedEnv terminal("TAVLO_TERMINAL", c.value);
    std::string error;
    const auto config = host::read_host_config(error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->terminal_output, c.output) << (c.value ? c.value : "<unset>");
  }
  // Refused whichever back end is chosen, so auto does not silently pass over it.
  const ScopedEnv terminal("TAVLO_TERMINAL", "pictures");
  std::string error;
  EXPECT_FALSE(host::read_host_config(error));
  EXPECT_EQ(
      error,
      "TAVLO_TERMINAL: unknown value 'pictures' (choose auto, symbols, sixels, kitty or iterm2)");
}

TEST(HostConfig, ReadsTheAspect) {
  const ScopedEnv display("TAVLO_DISPLAY", "none");
  const struct {
    const char* value;
    host::Aspect aspect;
  } accepted[] = {{nullptr, host::Aspect::crt},
                  {"", host::Aspect::crt},
                  {"crt", host::Aspect::crt},
                  {"square", host::Aspect::square}};
  for (const auto& c : accepted) {
    const ScopedEnv aspect("TAVLO_ASPECT", c.value);
    std::string error;
    const auto config = host::read_host_config(error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->aspect, c.aspect) << (c.value ? c.value : "<unset>");
  }
  // "Square" shows that case matters, and "4:3" that a ratio is not accepted in place of a name.
  for (const char* value : {"Square", "4:3"}) {
    const ScopedEnv aspect("TAVLO_ASPECT", value);
    std::string error;
    EXPECT_FALSE(host::read_host_config(error));
    EXPECT_EQ(error,
              std::string("TAVLO_ASPECT: unknown value '") + value + "' (choose crt or square)");
  }
}

// A monitor showed every mode on 4:3 glass; square pixels keep the frame's size.
TEST(HostConfig, ShownSizeIsFourByThreeOrTheFramesOwn) {
  // With crt the 320 x 200 frame keeps its width and grows to 320 * 3 / 4 = 240 rows. The other
  // crt sizes are 4:3 already, as 800 * 3 / 4 = 600, and stay as they are.
  const struct {
    int width, height;
    host::Aspect aspect;
    int shown_width, shown_height;
  } cases[] = {
      {320, 200, host::Aspect::crt, 320, 240},    {640, 480, host::Aspect::crt, 640, 480},
      {800, 600, host::Aspect::crt, 800, 600},    {1024, 768, host::Aspect::crt, 1024, 768},
      {320, 200, host::Aspect::square, 320, 200}, {640, 480, host::Aspect::square, 640, 480}};
  for (const auto& c : cases) {
    const host::ShownSize shown = host::shown_size(c.width, c.height, c.aspect);
    EXPECT_EQ(shown.width, c.shown_width) << c.width << " x " << c.height;
    EXPECT_EQ(shown.height, c.shown_height) << c.width << " x " << c.height;
  }
}

TEST(HostConfig, OpensHeadlessDisplaysAndNamesAPngDirectoryThatCannotBeMade) {
  test_support::TempDir dir;
  // A regular file, used below where a directory would be needed.
  const auto blocker = dir.write("file", {1});
  std::string error;
  host::HostConfig config;
  config.card = &platform::default_card_profile();
  config.display = host::DisplayKind::none;
  EXPECT_NE(host::open_display(config, error), nullptr);

  config.display = host::DisplayKind::png;
  // Two missing levels, so the parent directory has to be made as well.
  config.png_directory = (dir.path() / "new" / "deeper").string();
  EXPECT_NE(host::open_display(config, error), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(config.png_directory));

  // No directory can be made beneath a regular file, so opening must fail whatever rights the test
  // runs with.
  config.png_directory = (blocker / "sub").string();
  // Emptied first, so that the text checked below can come from this call alone.
  error.clear();
  EXPECT_EQ(host::open_display(config, error), nullptr);
  EXPECT_NE(error.find("png:" + config.png_directory), std::string::npos) << error;
  EXPECT_NE(error.find("(choose auto, window, terminal, png:DIR or none)"), std::string::npos)
      << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);

  config.png_directory = blocker.string();  // exists, but is no directory
  EXPECT_EQ(host::open_display(config, error), nullptr);
}

}  // namespace
