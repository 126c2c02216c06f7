// What the built viewer prints around its pictures: the report of option I
// as the last thing of a run, the author message after a picture with a
// comment, and the one message with which a bad file ends the run.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/e2e_support.h"
#include "encoder/pic_reader.h"
#include "encoder/png_io.h"

namespace {

using namespace e2e;

// The tests compare the whole printed text and the exit status of each run, so an extra, missing
// or reordered line fails them. Expected text is put together from the shared banner and message
// strings, this title line and values worked out from the example files. Each run goes through
// show(), which takes the picture folder, an output folder, the card and the arguments, and hands
// back the result together with the names of the snapshots. Output folders are kept apart between
// runs, because the tests also check exactly which snapshots appear.
const std::string title = "tavlo -- PIC loader for IBM-PC super VGA -- ver 2.30\n";

// Decodes the example with the encoder's own reader and counts its distinct 16-bit pixel values,
// the set dropping repeats. The expected count therefore follows the example file if that is ever
// regenerated.
std::string gradient_colours() {
  const auto colours =
      pic_encoder::read_pic(test_support::read_file(examples() / "gradient.pic")).colours;
  return std::to_string(std::set<uint16_t>(colours.begin(), colours.end()).size());
}

// A small picture of a few colours.
pic_encoder::Image small_picture() {
  pic_encoder::Image image{40, 20, {}};
  // Rows go top to bottom with three bytes per pixel, 2400 in all. The largest values are 39 * 6 =
  // 234, 19 * 12 = 228 and (39 + 19) * 4 = 232, so the cast to a byte loses nothing; a larger
  // picture would wrap round.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (const int v : {x * 6, y * 12, (x + y) * 4}) image.rgb.push_back(static_cast<uint8_t>(v));
  return image;
}

struct ReportCase {
  std::string card;
  std::string arguments;
  std::string output;  // all of standard output
};

TEST(RunOutput, ReportIsTheLastThingPrinted) {
  // The palette lines and the "used colors" line belong to the two 256-colour runs. The
  // direct-colour runs have neither, and their "color" line gives the bit positions of the
  // channels instead.
  const ReportCase cases[] = {
      {"svga", "-C0 -I gradient.pic",
       banner + palette_lines + title +
           "--- Picture info. ---\n"
           "  filename   : gradient.pic\n"
           "  used colors: " +
           gradient_colours() +
           "\n"
           "  ID ,mode   : 0h, 0h\n"
           "  size       : 640x480\n"
           "  1pixel     : 15bit\n"
           "  magnify    : x=5/4 y=15/16\n"
           "--- Screen mode info. ---\n"
           "  mode No.   : 257(101h) SVGA(VESA)\n"
           "  resolution : 640x480\n"
           "  color      : 256\n"},
      // No VBE: mode 13h at 320 x 200, and the ratios for that width.
      {"vga", "-I gradient.pic",
       banner + palette_lines + title +
           "--- Picture info. ---\n"
           "  filename   : gradient.pic\n"
           "  used colors: " +
           gradient_colours() +
           "\n"
           "  ID ,mode   : 0h, 0h\n"
           "  size       : 640x480\n"
           "  1pixel     : 15bit\n"
           "  magnify    : x=5/8 y=20/51\n"
           "--- Screen mode info. ---\n"
           "  mode No.   : 19(13h) MCGA\n"
           "  resolution : 320x200\n"
           "  color      : 256\n"},
      // After the author message, back on the text screen.
      {"svga", "-C3 -I hills.pic",
       banner + hills_message + title +
           "--- Picture info. ---\n"
           "  filename   : hills.pic\n"
           "  ID ,mode   : 0h, 0h\n"
           "  size       : 640x480\n"
           "  1pixel     : 15bit\n"
           "  magnify    : x=1/1 y=1/1\n"
           "--- Screen mode info. ---\n"
           "  mode No.   : 272(110h) SVGA(VESA)\n"
           "  resolution : 640x480\n"
           "  color      : 32k(r:14-10, g:9-5, b:4-0)\n"},
      {"svga", "-I pair_top.pic pair_bottom.pic",
       banner + title +
           "--- Picture info. ---\n"
           "  filename   : pair_top.pic, pair_bottom.pic\n"
           "  ID ,mode   : 0h, 0h\n"
           "  size       : 640x480\n"
           "  1pixel     : 15bit\n"
           "  magnify    : x=5/8 y=15/32\n"
           "--- Screen mode info. ---\n"
           "  mode No.   : 273(111h) SVGA(VESA)\n"
           "  resolution : 640x480\n"
           "  color      : 64k(r:15-11, g:10-6, b:4-0)\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.card + " " + c.arguments);
    // A new folder for each entry, since gradient.pic is shown twice and an old snapshot would
    // upset the count below.
    test_support::TempDir dir;
    const Shown shown = show(examples(), dir.path(), c.card, c.arguments);
    EXPECT_EQ(shown.result.status, 0);
    EXPECT_EQ(shown.result.output, c.output);
    // One snapshot even for the entry with two files, as both pictures share a screen.
    EXPECT_EQ(shown.snapshot_names().size(), 1u);
  }
}

TEST(RunOutput, CommentsAreShownAsTheAuthorMessage) {
  test_support::TempDir dir;
  pic_encoder::write_png(dir.path() / "note.png", small_picture());
  const std::string comment = "Drawn for the viewer's tests, 40 x 20";
  // The comment holds spaces and an apostrophe, so it must be quoted to reach the encoder as one
  // argument. Standard error is joined to the output so that a failed encoding explains itself in
  // the assertion.
  const auto encoded =
      test_support::run_shell(quoted(TAVLO_ENCODE_BINARY) + " --comment " + quoted(comment) + " " +
                              quoted((dir.path() / "note.png").string()) + " " +
                              quoted((dir.path() / "note.pic").string()) + " 2>&1");
  ASSERT_EQ(encoded.status, 0) << encoded.output;

  struct Case {
    std::filesystem::path folder;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {examples(), "hills", hills_message},  // "/MM/:" and the text
      {dir.path(), "note", "\nMessage from author....\n" + comment + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case has its own output folder, so the list of names checked below can hold only this
    // picture's snapshot.
    const Shown shown = show(c.folder, dir.path() / ("png-" + c.file), "svga", c.file + ".pic");
    EXPECT_EQ(shown.result.status, 0);
    EXPECT_EQ(shown.result.output, banner + c.message);
    EXPECT_EQ(shown.snapshot_names(), std::vector<std::string>{c.file + ".png"});
  }
}

TEST(RunOutput, BadFilesEndTheRunWithTheirMessage) {
  const auto gradient = test_support::read_file(examples() / "gradient.pic");
  const auto hills = test_support::read_file(examples() / "hills.pic");
  const test_support::TempDir png_dir;
  pic_encoder::write_png(png_dir.path() / "a.png", small_picture());
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    std::string options;
    std::string output;  // after the banner
  };
  // The same half of gradient.pic fails at two points: while being drawn, or with -C0 in the pass
  // before it, after "Pre-loading..." has been printed. An empty file counts as a read error,
  // whereas a complete file of another format is read and then refused as no PIC file.
  const Case cases[] = {
      {"cut in the middle, drawing",
       {gradient.begin(), gradient.begin() + long(gradient.size() / 2)},
       "",
       "file read error\n"},
      {"cut in the middle, pre-loading",
       {gradient.begin(), gradient.begin() + long(gradient.size() / 2)},
       "-C0",
       "Pre-loading...\nfile read error\n"},
      {"cut in the comment", {hills.begin(), hills.begin() + 20}, "", "file read error\n"},
      {"empty", {}, "", "file read error\n"},
      {"a PNG file", test_support::read_file(png_dir.path() / "a.png"), "", "no PIC file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    dir.write("bad.pic", c.bytes);
    const Shown shown = show(dir.path(), dir.path() / "png", "svga", c.options + " bad.pic");
    EXPECT_EQ(shown.result.status, 1);
    EXPECT_EQ(shown.result.output, banner + c.output);
    // A picture that breaks off half way must leave no partial snapshot either.
    EXPECT_TRUE(shown.snapshot_names().empty());
  }
}

}  // namespace
