/*
 * Checks how command-line words and the TAVLO environment variable end up in the global settings.
 * A helper resets the settings, parses a list of words and hands back a copy, so that results can
 * be held side by side. A table compares complete results with the defaults plus one change, and
 * separate tests cover the environment, file arguments, absolute paths and repeated options. The
 * number reader is also called by itself, for wrap-around and for where it stops.
 */
#include "control/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "support/test_support.h"

namespace {

using tavlo::Settings;
using tavlo::settings;

// Clears the variable before a test, because the parser reads it ahead of the given words, and
// after it, because setenv changes the whole process and a left-over value would reach later
// tests.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TAVLO");
    tavlo::reset_settings();
  }
  void TearDown() override { unsetenv("TAVLO"); }
};

// Returns a copy, so a result kept from one call survives the next reset. The global still holds
// the latest parse afterwards.
Settings parsed(const std::vector<std::string>& words) {
  tavlo::reset_settings();
  tavlo::parse_options(words);
  return settings;
}

struct OptionCase {
  std::vector<std::string> words;
  std::function<void(Settings&)> change;  // applied to the defaults
};

TEST_F(OptionsTest, EachWordChangesExactlyWhatItNames) {
  const Settings defaults = parsed({});
  // W keeps the remainder by 60, so -W60 gives 0 and -W75 gives 15, while W without digits gives
  // -1. F stores one less than its number (-F2 gives 1). -F3, -C5 and -O4 are read but change
  // nothing. G260 ends as 4, which is 260 - 256.
  const OptionCase cases[] = {
      {{"-c3"}, [](Settings& s) { s.colour_mode = 3; }},
      {{"-w"}, [](Settings& s) { s.wait_seconds = -1; }},
      {{"-W"}, [](Settings& s) { s.wait_seconds = -1; }},
      {{"-W0"}, [](Settings& s) { s.wait_seconds = 0; }},
      {{"-W60"}, [](Settings& s) { s.wait_seconds = 0; }},
      {{"-W75"}, [](Settings& s) { s.wait_seconds = 15; }},
      {{"-W12E"}, [](Settings& s) { s.wait_seconds = 12, s.clear_enabled = false; }},
      // 40000 is -25536 as a signed word; its remainder keeps the sign.
      {{"-W40000"}, [](Settings& s) { s.wait_seconds = -36; }},
      {{"-W65535"}, [](Settings& s) { s.wait_seconds = -1; }},
      {{"-W10C3A"},
       [](Settings& s) { s.wait_seconds = 10, s.colour_mode = 3, s.anti_alias = false; }},
      {{"-X"}, [](Settings& s) { s.x_auto = false; }},
      {{"-X150"},
       [](Settings& s) {
         // Digits before a colon set only the numerator, so the denominator keeps its default of
         // 100; digits after it, as in -Y:2, set only the denominator.
         s.x_auto = false, s.x_ratio = {150, 100};
       }},
      {{"-Y:2"},
       [](Settings& s) {
         s.y_auto = false, s.y_ratio = {100, 2};
       }},
      {{"-X3:2"},
       [](Settings& s) {
         s.x_auto = false, s.x_ratio = {3, 2};
       }},
      {{"-X:50"},
       [](Settings& s) {
         s.x_auto = false, s.x_ratio = {100, 50};
       }},
      {{"-X3Y7:5"},
       [](Settings& s) {
         s.x_auto = s.y_auto = false, s.x_ratio = {3, 100}, s.y_ratio = {7, 5};
       }},
      {{"-XI"}, [](Settings& s) { s.x_auto = false, s.show_info = true; }},
      {{"-P11:6:0"},
       [](Settings& s) { s.field_r = 11, s.field_g = 6, s.field_b = 0, s.fields_given = 1; }},
      {{"-P266:6:0I"},
       [](Settings& s) {
         s.field_r = 10, s.field_g = 6, s.field_b = 0, s.fields_given = 1, s.show_info = true;
       }},
      {{"-C5"}, [](Settings&) {}},
      {{"-O4"}, [](Settings&) {}},
      {{"-O3"}, [](Settings& s) { s.palette_kind = 3; }},
      {{"-O0C2"}, [](Settings& s) { s.palette_kind = 0, s.colour_mode = 2; }},
      {{"-M0"},
       [](Settings& s) {
         s.screen_width = s.bytes_per_line = 320, s.screen_height = 200, s.video_mode = 0x13;
       }},
      {{"-M3"},
       [](Settings& s) { s.screen_width = s.bytes_per_line = 1024, s.screen_height = 768; }},
      {{"-V257", "-M0"},
       [](Settings& s) {
         // The mode number from V wins over the 13h that M0 sets by itself, whichever word comes
         // first.
         s.screen_width = s.bytes_per_line = 320, s.screen_height = 200, s.video_mode = 257;
       }},
      {{"-M0", "-V257"},
       [](Settings& s) {
         s.screen_width = s.bytes_per_line = 320, s.screen_height = 200, s.video_mode = 257;
       }},
      {{"-MW"}, [](Settings& s) { s.wait_seconds = -1; }},
      {{"-M7E"}, [](Settings& s) { s.clear_enabled = false; }},  // out of range, still consumed
      {{"-F2G4"}, [](Settings& s) { s.window_number = 1, s.window_granularity = 4; }},
      {{"-F1G260"}, [](Settings& s) { s.window_number = 0, s.window_granularity = 4; }},
      {{"-F3"}, [](Settings&) {}},
      {{"/isub"},
       [](Settings& s) { s.show_info = s.os2_window = s.us_mode = s.bios_pixels = true; }},
      {{"-12-,. Q"}, [](Settings&) {}},  // stray digits and characters are skipped
      {{"a.pic", "b.pic", "c.pic"},
       [](Settings& s) {
         s.file_count = 2, s.file_patterns[0] = "a.pic", s.file_patterns[1] = "b.pic";
       }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Settings expected = defaults;
    c.change(expected);
    // Comparing whole Settings also catches a field that changed without being named. EXPECT_TRUE
    // prints no field values, so the trace tells which words failed.
    EXPECT_TRUE(parsed(c.words) == expected);
  }
}

TEST_F(OptionsTest, EnvironmentComesFirstAsOneWord) {
  setenv("TAVLO", "-W0 -C3", 1);
  // The blank inside the variable is skipped, so its -C3 is read and then overridden by -C1, while
  // its -W0 stays.
  Settings s = parsed({"-C1", "x.pic"});
  EXPECT_EQ(s.colour_mode, 1);
  EXPECT_EQ(s.wait_seconds, 0);
  EXPECT_EQ(s.file_count, 1);
  EXPECT_EQ(s.file_patterns[0], "x.pic");

  // A value that is no option word is the first file argument, blanks and all.
  setenv("TAVLO", "my pictures/first.pic", 1);
  // The variable's file takes the first slot, so second.pic fills the last one and third.pic is
  // dropped.
  s = parsed({"second.pic", "third.pic"});
  EXPECT_EQ(s.file_count, 2);
  EXPECT_EQ(s.file_patterns[0], "my pictures/first.pic");
  EXPECT_EQ(s.file_patterns[1], "second.pic");

  setenv("TAVLO", "", 1);
  EXPECT_EQ(parsed({"-W7"}).wait_seconds, 7);
  EXPECT_EQ(settings.file_count, 0);
}

TEST_F(OptionsTest, FileArgumentsAreKeptWhole) {
  const std::string odd = "dir with blanks/it's \"a\"; $(rm -rf x) `y` & z.pic";
  const std::string long_name = std::string(300, 'n') + ".pic";
  const Settings s = parsed({odd, long_name});
  EXPECT_EQ(s.file_patterns[0], odd);
  EXPECT_EQ(s.file_patterns[1], long_name);
}

TEST_F(OptionsTest, AbsoluteHostPathsAreFileArguments) {
  // "/" starts an option word, unless the word's folder exists on this host.
  test_support::TempDir dir;
  // Neither name is created as a file: the folder's existence is enough to make the word a file
  // argument.
  const std::string picture = (dir.path() / "a.pic").string();
  const std::string pattern = (dir.path() / "*.PIC").string();
  const Settings s = parsed({picture, "/W0/C3", pattern});
  EXPECT_EQ(s.file_count, 2);
  EXPECT_EQ(s.file_patterns[0], picture);
  EXPECT_EQ(s.file_patterns[1], pattern);
  EXPECT_EQ(s.wait_seconds, 0);
  EXPECT_EQ(s.colour_mode, 3);
  // A folder that does not exist keeps the word an option word.
  const Settings options = parsed({"/nowhere/x"});
  EXPECT_EQ(options.file_count, 0);
  EXPECT_FALSE(options.x_auto);
}

TEST_F(OptionsTest, LaterWordsOverrideEarlierOnes) {
  const Settings s = parsed({"-C3W9", "-C0", "-X3:2", "-X5"});
  EXPECT_EQ(s.colour_mode, 0);
  EXPECT_EQ(s.wait_seconds, 9);
  EXPECT_EQ(s.x_ratio.numerator, 5);
  // -X5 replaces only the numerator, so the 2 from -X3:2 is still there and the ratio ends as 5:2.
  EXPECT_EQ(s.x_ratio.denominator, 2);
}

TEST(ReadNumber, DigitsWrapInSixteenBits) {
  // After digits, character is 0 and next is the index behind them: the 123 in -W123x ends at 5,
  // leaving the x unread. Without a digit the value is -1 and one character is taken, so -Wx ends
  // at 3. 70000 wraps to 70000 - 65536 = 4464.
  struct Case {
    std::string word;
    std::size_t position;
    int value;
    char character;
    std::size_t next;
  };
  const Case cases[] = {
      {"-W123x", 2, 123, 0, 5},   {"-Wx", 2, -1, 'x', 3},
      {"65535", 0, -1, 0, 5},  // the same value as no number
      {"65536", 0, 0, 0, 5},      {"70000", 0, 4464, 0, 5},
      {"40000", 0, -25536, 0, 5}, {"0007", 0, 7, 0, 4},
      {"-W", 2, -1, 0, 2},  // at the end nothing is taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const tavlo::NumberRead read = tavlo::read_number(c.word, c.position);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.character, c.character);
    EXPECT_EQ(read.next, c.next);
  }
}

}  // namespace
