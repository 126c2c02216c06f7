// The tavlo-encode program: options, messages and exit statuses.
#include <gtest/gtest.h>

#include "encoder/pic_reader.h"
#include "encoder/png_io.h"
#include "support/test_support.h"
#include "tools/test_pictures.h"

namespace {

// Unlike the convert tests' outcome, this has one text for both streams, merged by the 2>&1 in
// encode(), so the checks cannot tell which stream a message came from.
struct Outcome {
  int status;
  std::string output;
};

Outcome encode(const std::string& arguments) {
  const auto result =
      test_support::run_shell(std::string(TAVLO_ENCODE_BINARY) + " " + arguments + " 2>&1");
  return {result.status, result.output};
}

// Single quotes keep spaces and other special characters from the shell; the path itself must hold
// no single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(TavloEncode, HelpListsTheOptions) {
  const Outcome run = encode("--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--depth", "--mode", "--id", "--position", "--component-bits", "--comment"})
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
}

TEST(TavloEncode, WritesThePictureInTheFormAsked) {
  test_support::TempDir dir;
  const auto image = test_pictures::busy(50, 30);
  pic_encoder::write_png(dir.path() / "in.png", image);
  const auto in = quoted(dir.path() / "in.png");
  const auto out = quoted(dir.path() / "out.pic");

  // Without options the header must say depth 15, and the colours must be the input's with each
  // channel cut to 5 bits.
  Outcome run = encode(in + " " + out);
  ASSERT_EQ(run.status, 0) << run.output;
  auto decoded = pic_encoder::read_pic(test_support::read_file(dir.path() / "out.pic"));
  EXPECT_EQ(decoded.colours, test_pictures::truncated(image));
  EXPECT_EQ(decoded.header.depth, 15);

  // Gives a value both as --id=15 and as a separate word, and writes over the out.pic of the first
  // run. The position is allowed because the ID is 15.
  run = encode(
      "--id=15 --depth 8 --position 40 --component-bits 6 --mode 2 --comment '/MM/XSS/:hi' " + in +
      " " + out);
  ASSERT_EQ(run.status, 0) << run.output;
  decoded = pic_encoder::read_pic(test_support::read_file(dir.path() / "out.pic"));
  // Just the header is checked this time: depth 8 has a palette of at most 256 colours, so the
  // pixels may differ from the input.
  EXPECT_EQ(decoded.header.mode, 2);
  EXPECT_EQ(decoded.header.id, 15);
  EXPECT_EQ(decoded.header.depth, 8);
  EXPECT_EQ(decoded.header.position_x, 40);
  EXPECT_EQ(decoded.header.palette_component_bits, 6);
  EXPECT_EQ(decoded.header.comment, "/MM/XSS/:hi");
}

TEST(TavloEncode, BadInputGetsAMessageAndStatusOne) {
  test_support::TempDir dir;
  pic_encoder::write_png(dir.path() / "in.png", test_pictures::busy(8, 8));
  // One pixel wider than the 768 allowed, so the limit is tested right at its edge.
  pic_encoder::write_png(dir.path() / "big.png", test_pictures::busy(769, 2));
  dir.write("text.png", {'n', 'o'});
  const auto in = quoted(dir.path() / "in.png");
  const auto out = quoted(dir.path() / "out.pic");
  // Each case pairs the arguments with a part of the expected message, as the rest may hold the
  // temporary folder's path. Wrong options and bad files alike end with status 1 here, whereas
  // tavlo-convert gives 2 for usage errors.
  const struct {
    std::string arguments;
    const char* message_part;
  } cases[] = {
      {"", "give one input PNG and one output PIC file"},
      {in, "give one input PNG and one output PIC file"},
      {"--size 3 " + in + " " + out, "unknown option --size"},
      {"--depth x " + in + " " + out, "--depth takes a number from 0 to 255, not \"x\""},
      {"--depth 300 " + in + " " + out, "--depth takes a number from 0 to 255"},
      {"--position -1 " + in + " " + out, "--position takes a number from 0 to 65535"},
      {in + " " + out + " --comment", "--comment needs a value"},
      {"--depth 12 " + in + " " + out, "depth 12 is not one the encoder writes"},
      {"--position 5 " + in + " " + out, "a horizontal position needs ID 15"},
      {quoted(dir.path() / "none.png") + " " + out, "not a readable file"},
      {quoted(dir.path() / "text.png") + " " + out, "text.png: "},
      {quoted(dir.path() / "big.png") + " " + out, "769 x 2; at most 768 x 512"},
      {in + " " + in, "is the input file; it is not overwritten"},
  };
  for (const auto& c : cases) {
    const Outcome run = encode(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_NE(run.output.find(c.message_part), std::string::npos) << c.arguments << "\n"
                                                                  << run.output;
  }
  // Checked once after all the cases: not one of the refused runs may have left an output file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.pic"));
  // The input refused as output is still the PNG it was.
  EXPECT_EQ(pic_encoder::read_png(dir.path() / "in.png", 768, 512).rgb,
            test_pictures::busy(8, 8).rgb);
}

}  // namespace
