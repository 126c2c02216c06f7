/*
 * Compares the report's console text with complete expected strings, so a changed blank or line
 * order fails. A table fills the global picture, screen and settings state by hand, alters it per
 * case and calls the printer directly; the last two tests run the whole program on a generated
 * picture. The selector passed to the printer decides what appears: 0 includes the picture
 * section, while 1 and -1 leave just the title and the screen section.
 */
#include "control/report.h"

#include <gtest/gtest.h>

#include <functional>

#include "control/file_sets.h"
#include "control/fixtures.h"
#include "control/flow.h"
#include "control/options.h"
#include "control/picture.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace {

using tavlo::settings;

const std::string title = "tavlo -- PIC loader for IBM-PC super VGA -- ver 2.30\n";

// One 15-bit picture of 512 x 480 shown in mode 110h, as the report sees it.
void example_state() {
  settings.file_count = 1;
  tavlo::file_slots[0].name = "PICS\\GIRL.PIC";
  settings.palette_kind = 1;
  settings.colour_mode = 3;
  settings.video_mode = 0x110;
  settings.screen_width = 640;
  settings.screen_height = 480;
  // Each field value is the lowest bit of a 5-bit colour: 10 is reported as 14-10, 5 as 9-5 and 0
  // as 4-0.
  settings.field_r = 10;
  settings.field_g = 5;
  settings.field_b = 0;
  tavlo::picture_info.type = 0;
  tavlo::picture_info.width = 512;
  tavlo::picture_info.height = 480;
  tavlo::picture_info.bits = 15;
  // 512 x 5/4 = 640 fills the screen's width, and 480 x 15/16 = 450 stays within its 480 rows.
  tavlo::x_scale = {5, 4};
  tavlo::y_scale = {15, 16};
}

const std::string example_picture =
    "--- Picture info. ---\n"
    "  filename   : PICS\\GIRL.PIC\n"
    "  ID ,mode   : 0h, 0h\n"
    "  size       : 512x480\n"
    "  1pixel     : 15bit\n"
    "  magnify    : x=5/4 y=15/16\n";
const std::string example_screen =
    "--- Screen mode info. ---\n"
    "  mode No.   : 272(110h) SVGA(VESA)\n"
    "  resolution : 640x480\n"
    "  color      : 32k(r:14-10, g:9-5, b:4-0)\n";

// The change runs after example_state, so a case names just what differs from the example.
// example_state writes neither bios_pixels nor used_colours, so a case that depends on them sets
// them itself.
struct ReportCase {
  const char* name;
  std::function<void()> change;
  int selector;
  std::string expected;
};

TEST(Report, FormatsEachSection) {
  const ReportCase cases[] = {
      {"the example", [] {}, 0, title + example_picture + example_screen},
      {"several sets", [] {}, 1, title + example_screen},
      {"first pre-load stopped", [] {}, -1, title + example_screen},
      {"two files",
       [] {
         settings.file_count = 2;
         tavlo::file_slots[1].name = "PICS\\GIRL2.PIC";
         // Two files are reported as one picture with their heights added, 2 x 240 = 480, so the
         // size line reads as in the example.
         tavlo::picture_info.height = 240;
       },
       0,
       title +
           "--- Picture info. ---\n"
           "  filename   : PICS\\GIRL.PIC, PICS\\GIRL2.PIC\n"
           "  ID ,mode   : 0h, 0h\n"
           "  size       : 512x480\n"
           "  1pixel     : 15bit\n"
           "  magnify    : x=5/4 y=15/16\n" +
           example_screen},
      {"optimised palette in 256 colours, type 0F01h",
       [] {
         // The colour count is printed with palette_kind 1 and colour_mode 1; the example has the
         // same palette_kind but colour_mode 3, and gets no such line.
         settings.colour_mode = 1;
         settings.video_mode = 0x101;
         // 40000 is over 32767, so the count would print as negative if it passed through a signed
         // 16-bit value.
         tavlo::used_colours = 40000;
         // The type is printed in two parts: 0F01h gives 1h from its low end and fh from its high
         // byte.
         tavlo::picture_info.type = 0x0F01;
         tavlo::picture_info.bits = 8;
       },
       0,
       title + "--- Picture info. ---\n"
               "  filename   : PICS\\GIRL.PIC\n"
               "  used colors: 40000\n"
               "  ID ,mode   : 1h, fh\n"
               "  size       : 512x480\n"
               "  1pixel     : 8bit\n"
               "  magnify    : x=5/4 y=15/16\n"
               "--- Screen mode info. ---\n"
               "  mode No.   : 257(101h) SVGA(VESA)\n"
               "  resolution : 640x480\n"
               "  color      : 256\n"},
      {"mode 13h",
       [] {
         settings.colour_mode = 0;
         settings.palette_kind = 0;
         settings.video_mode = 0x13;
         settings.screen_width = 320;
         settings.screen_height = 200;
       },
       1,
       title + "--- Screen mode info. ---\n"
               "  mode No.   : 19(13h) MCGA\n"
               "  resolution : 320x200\n"
               "  color      : 256\n"},
      {"5:6:5",
       [] {
         settings.colour_mode = 4;
         settings.video_mode = 0x111;
         settings.field_r = 11;
         // Green starts at bit 6 and is still reported five bits wide, as 10-6.
         settings.field_g = 6;
       },
       1,
       title + "--- Screen mode info. ---\n"
               "  mode No.   : 273(111h) SVGA(VESA)\n"
               "  resolution : 640x480\n"
               "  color      : 64k(r:15-11, g:10-6, b:4-0)\n"},
      {"B without V",
       [] {
         settings.bios_pixels = true;
         settings.video_mode = 0;
         settings.colour_mode = 2;
       },
       1,
       title + "--- Screen mode info. ---\n"
               "  mode No.   : 0(0h) SVGA(use put pixel function\n"
               "  resolution : 640x480\n"
               "  color      : 256\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine for each case, built before the state is filled; the exact comparison below relies
    // on its console starting empty.
    test_support::TestMachine machine;
    example_state();
    c.change();
    tavlo::print_report(c.selector);
    EXPECT_EQ(machine.console, c.expected);
  }
}

TEST(Report, PaletteKindsWithoutUsedColours) {
  for (const int kind : {0, 2}) {
    test_support::TestMachine machine;
    example_state();
    settings.colour_mode = 0;
    settings.palette_kind = static_cast<uint8_t>(kind);
    tavlo::print_report(0);
    EXPECT_EQ(machine.console.find("used colors"), std::string::npos) << kind;
    // Without this check the absent colour line would prove little, since a report with no picture
    // section lacks it too.
    EXPECT_NE(machine.console.find("--- Picture info. ---"), std::string::npos);
  }
}

TEST(Report, RunWithOptionIReportsAtTheEnd) {
  test_support::TestMachine machine;
  test_support::TempDir dir;
  // The picture is passed by its bare name, which the report repeats. Being declared after dir,
  // this object is destroyed before the temporary folder.
  const test_pictures::WorkingFolder folder(dir.path());
  const std::string a = "a.pic";
  dir.write(a, test_pictures::solid(512, 480, test_pictures::red));
  const platform::RunEnded end = machine.run({"-W0", "-I", "-C3", a});
  EXPECT_EQ(end.status, 0) << end.message;
  const std::string report = title +
                             "--- Picture info. ---\n"
                             "  filename   : " +
                             a +
                             "\n"
                             "  ID ,mode   : 0h, 0h\n"
                             "  size       : 512x480\n"
                             "  1pixel     : 15bit\n"
                             "  magnify    : x=5/4 y=15/16\n" +
                             example_screen;
  const std::string banner =
      "\nPIC loader for IBM-PC super VGA ver 2.30 by Halvering\n"
      "Original PIC loader by Dunmoray\n";
  EXPECT_EQ(machine.console, banner + report);
  // The text screen was set again before the report was printed.
  EXPECT_TRUE(platform::video_in_text_mode());
  // Only the banner had been printed when the mode was set; report text written earlier would make
  // this count larger.
  EXPECT_EQ(machine.text_console_at_mode_set, static_cast<int>(banner.size()));
}

TEST(Report, StoppedFirstPreloadReportsOnlyTheScreen) {
  test_support::TestMachine machine;
  test_support::TempDir dir;
  const test_pictures::WorkingFolder folder(dir.path());
  const std::string a = "a.pic";
  dir.write(a, test_pictures::solid(16, 8, test_pictures::red));
  // A waiting k stops the first pre-load, so no set is shown, yet the run ends with status 0 and
  // still reports.
  machine.keys = {'k'};
  const platform::RunEnded end = machine.run({"-W0", "-I", "-C0", a});
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_EQ(tavlo::sets_shown, 0);
  const std::size_t report = machine.console.find(title);
  // Has to stop the test when the title is absent, because substr throws for npos. The text is
  // then compared up to the console's end, so nothing may follow the report.
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(machine.console.substr(report), title +
                                                "--- Screen mode info. ---\n"
                                                "  mode No.   : 257(101h) SVGA(VESA)\n"
                                                "  resolution : 640x480\n"
                                                "  color      : 256\n");
}

}  // namespace
