// The tavlo-convert program: lossless PNGs checked against the decoder
// library, a folder tree with bad files in it, reruns, the texts, the
// thumbnailer's command line, and usage errors.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>

#include "encoder/encoder.h"
#include "encoder/png_io.h"
#include "support/test_support.h"
#include "tavlo/pic.h"
#include "tools/convert_run.h"
#include "tools/test_pictures.h"

namespace {

namespace fs = std::filesystem;

using convert_run::convert;
using convert_run::Outcome;
using convert_run::quoted;

// A deleter type without state: the unique_ptr calls it when the helper returns, also after a
// failed check, so no path has to free the context by hand.
struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

// The library's own decode of a PIC file.
std::vector<uint8_t> library_decode(const fs::path& path, int format) {
  // The file's bytes are declared before the context and so are destroyed after it: the buffer
  // handed over stays valid for as long as the context lives.
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  std::unique_ptr<tavlo_pic, PicFree> ctx(tavlo_pic_new());
  // Starts at 0, so a size call that fails without setting it leads to an empty result and a plain
  // mismatch in the caller, not to a buffer of random length. The checks are EXPECTs because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::size_t size = 0;
  EXPECT_EQ(tavlo_pic_set_buffer(ctx.get(), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(tavlo_pic_decoded_size(ctx.get(), format, &size), 0) << path;
  std::vector<uint8_t> out(size);
  EXPECT_EQ(tavlo_pic_decode(ctx.get(), out.data(), out.size(), format), 0) << path;
  return out;
}

// The size of the picture's own palette (0 for direct colour).
unsigned palette_size(const fs::path& path) {
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  std::unique_ptr<tavlo_pic, PicFree> ctx(tavlo_pic_new());
  // Zeroed first: if the call fails without filling it in, the caller sees 0 and skips its palette
  // checks, with the test already marked as failed.
  tavlo_pic_info info{};
  EXPECT_EQ(tavlo_pic_set_buffer(ctx.get(), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(tavlo_pic_get_info(ctx.get(), &info), 0) << path;
  return info.palette_size;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// A PNG's pixels and the chunks tavlo-convert writes.
struct Png {
  uint32_t width = 0, height = 0;
  uint8_t colour_type = 0;
  uint32_t palette_entries = 0;  // PLTE's
  std::vector<uint8_t> rgb;
  bool has_sbit = false;
  spng_sbit sbit{};
  spng_phys phys{};
  std::vector<std::pair<std::string, std::string>> texts;
};

// Reads a PNG back with libspng, independently of the program under test. A missing palette, sBIT
// or text chunk is a valid answer and leaves its field at the default, while a missing pHYs chunk
// fails the test, so each PNG read through here must state its pixel shape.
Png read_png(const fs::path& path) {
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  Png png;
  EXPECT_EQ(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), 0);
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0) << path;
  png.width = ihdr.width;
  png.height = ihdr.height;
  png.colour_type = ihdr.color_type;
  spng_plte plte{};
  if (spng_get_plte(ctx.get(), &plte) == 0) png.palette_entries = plte.n_entries;
  std::size_t size = 0;
  // RGB8 has the decoder expand palette pictures too, so rgb holds three bytes a pixel whatever
  // the colour type and can be compared directly with the library's decode.
  spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  png.rgb.resize(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), png.rgb.data(), size, SPNG_FMT_RGB8, 0), 0) << path;
  png.has_sbit = spng_get_sbit(ctx.get(), &png.sbit) == 0;
  EXPECT_EQ(spng_get_phys(ctx.get(), &png.phys), 0) << path;
  uint32_t count = 0;
  // Asked twice: with a null array the call gives just the number of texts, then it fills an array
  // of that size. A nonzero return means there are none, and texts stays empty.
  if (spng_get_text(ctx.get(), nullptr, &count) == 0) {
    std::vector<spng_text> texts(count);
    spng_get_text(ctx.get(), texts.data(), &count);
    for (const spng_text& text : texts)
      png.texts.emplace_back(text.keyword, std::string(text.text, text.length));
  }
  return png;
}

// Every example, and pictures of every header form.
std::vector<fs::path> pictures(const test_support::TempDir& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(TAVLO_SOURCE_DIR) / "examples"))
    if (entry.path().extension() == ".pic") out.push_back(entry.path());
  // The odd sizes, 97 x 41, keep rows from ending on a round number of pixels. Each form below
  // changes just the options it names; the others keep the defaults of EncodeOptions.
  const auto image = test_pictures::busy(97, 41);
  const struct {
    const char* name;
    pic_encoder::EncodeOptions options;
  } forms[] = {
      {"depth16", {.depth = 16}},
      {"depth24", {.mode = 1, .depth = 24}},
      {"type0F01", {.mode = 0x0F, .id = 1, .depth = 15}},
      {"id15", {.id = 15, .depth = 15, .position_x = 300}},
      {"palette1", {.depth = 1}},
      {"id15_palette3", {.id = 15, .depth = 3, .component_bits = 3}},
      {"mm_xss", {.comment = "/MM/XSS/:made by the test"}},
  };
  for (const auto& form : forms)
    out.push_back(dir.write(std::string(form.name) + ".pic",
                            pic_encoder::encode_picture(image, form.options).bytes));
  // A directory iterator gives its entries in no specified order; sorting makes each run test the
  // pictures in the same order.
  std::sort(out.begin(), out.end());
  return out;
}

// Takes each picture through three steps: PIC to PNG by the program, PNG against the library's own
// decode, then PNG back to PIC by tavlo-encode. The last step shows that the PNG lost none of the
// colours the PIC file held.
TEST(TavloConvert, PngsAreTheLibrarysPixelsAndEncodeBackToTheSameColours) {
  test_support::TempDir dir;
  for (const fs::path& pic : pictures(dir)) {
    SCOPED_TRACE(pic.filename().string());
    const fs::path png_path = dir.path() / "png" / (pic.stem().string() + ".png");
    // The output folder does not exist on the first round, so this also needs the program to
    // create it.
    const Outcome run = convert("-o " + quoted(dir.path() / "png") + " " + quoted(pic));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "converted 1, skipped 0, failed 0\n");

    const Png png = read_png(png_path);
    EXPECT_EQ(png.rgb, library_decode(pic, TAVLO_PIC_FMT_RGB8));
    // A palette picture keeps its own palette, one index a pixel, up to the
    // highest index it uses.
    if (palette_size(pic) != 0) {
      // The entry count comes from the highest index in use, not from the depth: if a picture with
      // 8 palette entries used indices 0 to 5, the PNG's PLTE would have to hold 6.
      const std::vector<uint8_t> indices = library_decode(pic, TAVLO_PIC_FMT_INDEX8);
      EXPECT_EQ(png.colour_type, SPNG_COLOR_TYPE_INDEXED);
      EXPECT_EQ(png.palette_entries, *std::max_element(indices.begin(), indices.end()) + 1u);
    }
    ASSERT_TRUE(png.has_sbit);
    // Checks the three channels in one comparison: 5 significant bits each give 5 + 50 + 500 =
    // 555.
    EXPECT_EQ(png.sbit.red_bits + png.sbit.green_bits * 10 + png.sbit.blue_bits * 100, 555);
    // Type 0 deeper than 4 bits and type 0F01h; depth24 is of mode 1.
    const bool wide = pic.stem() == "gradient" || pic.stem() == "plasma" ||
                      pic.stem().string().starts_with("pair") || pic.stem() == "depth16" ||
                      pic.stem() == "type0F01";
    // pHYs counts pixels per unit of length, so the larger number belongs to the shorter side: 3
    // across and 4 down in the same length make each pixel 4/3 as wide as it is high.
    EXPECT_EQ(png.phys.ppu_x, wide ? 3u : 1u) << "pixels 4:3 wide";
    EXPECT_EQ(png.phys.ppu_y, wide ? 4u : 1u);

    const fs::path back = dir.path() / "back.pic";
    const auto encoded = test_support::run_shell(std::string(TAVLO_ENCODE_BINARY) + " " +
                                                 quoted(png_path) + " " + quoted(back) + " 2>&1");
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    // Compared at 5 bits a channel because tavlo-encode, run without options, writes depth 15,
    // which holds no more than that.
    EXPECT_EQ(library_decode(back, TAVLO_PIC_FMT_RGB555),
              library_decode(pic, TAVLO_PIC_FMT_RGB555));
  }
}

TEST(TavloConvert, ShiftJisTextIsUtf8InTheItxtChunksAndTheInfo) {
  test_support::TempDir dir;
  pic_encoder::EncodeOptions options;
  // Shift-JIS for the text expected below, with a broken end: 0x81 opens a two-byte character, but
  // "!" (0x21) cannot be its second byte. The lone lead byte must become U+FFFD and the "!" must
  // survive.
  options.comment = "/MM/XSS/:\x97\x5b\x8f\xc4\x82\xaf\x82\xcc\x8b\x75\x81!";
  const fs::path pic = dir.write(
      "sunset.pic", pic_encoder::encode_picture(test_pictures::busy(20, 10), options).bytes);
  // Without -o or -O the PNG goes beside its source, under the same stem.
  ASSERT_EQ(convert(quoted(pic)).status, 0);
  const Png png = read_png(dir.path() / "sunset.png");
  // The comment is stored twice: whole under Comment, and without the leading "/MM/XSS/:" under
  // Description.
  EXPECT_EQ(png.texts,
            (std::vector<std::pair<std::string, std::string>>{
                {"Comment", "/MM/XSS/:夕焼けの丘\uFFFD!"}, {"Description", "夕焼けの丘\uFFFD!"}}));
  EXPECT_EQ(png.phys.ppu_x, 1u) << "a /MM/ comment: 1:1";

  const Outcome info = convert("--info " + quoted(pic));
  EXPECT_EQ(info.status, 0);
  const std::vector<uint16_t> shown = test_pictures::truncated(test_pictures::busy(20, 10));
  // The info counts distinct colours after the cut to 5 bits a channel. A set of the truncated
  // pixels gives the same number without asking the decoder.
  const std::set<uint16_t> colours(shown.begin(), shown.end());
  EXPECT_EQ(info.out,
            "{\"file\":\"" + pic.string() +
                "\",\"width\":20,\"height\":10,\"depth\":15,\"type\":0,\"mode\":0,"
                "\"id\":0,\"position\":0,\"colours\":" +
                std::to_string(colours.size()) +
                ",\"comment\":\"/MM/XSS/:夕焼けの丘\uFFFD!\",\"message\":\"夕焼けの丘\uFFFD!\","
                "\"aspect\":\"1:1\"}\n");
}

// A tree as archives come: PIC files under other names, other files, a cut
// PIC file, links to nothing and to a folder (passed over).
struct Archive {
  // Must stay the first member: in and out are initialised from its path, and members are built in
  // the order they are declared.
  test_support::TempDir dir;
  fs::path in = dir.path() / "in";
  fs::path out = dir.path() / "out";
  Archive() {
    const auto hills = test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples/hills.pic");
    const auto wheel = test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples/wheel.pic");
    dir.write("in/hills.pic", hills);
    // Neither this name nor the bare "hills" below ends in .pic, so they are converted only if the
    // program looks at the content. The readme must be passed over for the same reason, without a
    // message.
    dir.write("in/old/WHEEL.DAT", wheel);
    dir.write("in/old/deeper/hills", hills);
    dir.write("in/old/readme.txt", {'h', 'i', '\n'});
    dir.write("in/cut.pic", {hills.begin(), hills.begin() + long(hills.size() / 2)});
    fs::create_symlink(in / "gone.pic", in / "unreadable.pic");
    fs::create_directory_symlink(in / "old", in / "link");
    fs::create_directories(dir.path() / "elsewhere");
    dir.write("elsewhere/top.pic", hills);
  }
};

TEST(TavloConvert, FoldersAreMirroredBadFilesNamedAndRerunsConvertOnlyWhatIsMissing) {
  const Archive archive;
  // top.pic is named through "..", which must not carry over into the output path: its PNG belongs
  // directly in the output folder. Three workers run at once, yet the messages and totals below
  // must come out the same.
  const std::string arguments = "-j 3 -o " + quoted(archive.out) + " " + quoted(archive.in) + " " +
                                quoted(archive.in / ".." / "elsewhere" / "top.pic");
  const std::string failures = (archive.in / "cut.pic").string() +
                               ": the file ends before the picture (ends at row 332 of 480)\n";
  const Outcome first = convert(arguments);
  EXPECT_EQ(first.status, 1);
  // The four are hills.pic, WHEEL.DAT, deeper/hills and top.pic; the failure is cut.pic. The
  // readme and the two links count nowhere, not even as skipped.
  EXPECT_EQ(first.err, failures + "converted 4, skipped 0, failed 1\n");
  std::vector<std::string> written;
  // The iterator lists folders as well as files, hence "old" and "old/deeper" among the expected
  // names. No cut.png may appear.
  for (const auto& entry : fs::recursive_directory_iterator(archive.out))
    written.push_back(entry.path().lexically_relative(archive.out).string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"hills.png", "old", "old/WHEEL.png", "old/deeper",
                                               "old/deeper/hills.png", "top.png"}))
      << "no link followed, nothing outside the output folder, no temporary left";
  EXPECT_EQ(read_png(archive.out / "old/WHEEL.png").rgb,
            library_decode(archive.in / "old/WHEEL.DAT", TAVLO_PIC_FMT_RGB8));

  const auto before = fs::last_write_time(archive.out / "hills.png");
  const Outcome second = convert(arguments);
  EXPECT_EQ(second.status, 1);
  // The four finished PNGs are skipped, but cut.pic left no PNG behind, so it is tried again and
  // fails again with the same message.
  EXPECT_EQ(second.err, failures + "converted 0, skipped 4, failed 1\n");
  // An unchanged time shows that the skipped PNG was really left alone, not written again with the
  // same content.
  EXPECT_EQ(fs::last_write_time(archive.out / "hills.png"), before);

  // With the cut file gone nothing can fail, so the status drops to 0. One deleted PNG then makes
  // the count 1 converted and 3 skipped, and --force takes all 4 again.
  fs::remove(archive.in / "cut.pic");
  fs::remove(archive.in / "unreadable.pic");
  fs::remove(archive.out / "old/WHEEL.png");
  const Outcome third = convert(arguments);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.err, "converted 1, skipped 3, failed 0\n");
  const Outcome forced = convert("--force " + arguments);
  EXPECT_EQ(forced.err, "converted 4, skipped 0, failed 0\n");
}

TEST(TavloConvert, PartialWritesTheRowsThatDecodedAndTheRestBlack) {
  test_support::TempDir dir;
  const fs::path whole = fs::path(TAVLO_SOURCE_DIR) / "examples/hills.pic";
  const auto bytes = test_support::read_file(whole);
  const fs::path cut =
      dir.write("cut.pic", {bytes.begin(), bytes.begin() + long(bytes.size() / 2)});
  const fs::path png = dir.path() / "cut.png";
  const std::string line = cut.string() +
                           ": the file ends before the picture (ends at row 332 of 480), the rest "
                           "black in " +
                           png.string() + "\n";
  const Outcome partial = convert("--partial -O " + quoted(png) + " " + quoted(cut));
  // A PNG is written, yet the file still counts as failed and the status stays 1. --partial-ok,
  // further down, turns the same result into a success.
  EXPECT_EQ(partial.status, 1) << "still a failure";
  EXPECT_EQ(partial.err, line + "converted 0, skipped 0, failed 1\n");
  const std::vector<uint8_t> expected = library_decode(whole, TAVLO_PIC_FMT_RGB8);
  // Bytes in the 332 rows that decoded: 332 x 640 pixels x 3 = 637440, out of 921600 for the whole
  // picture.
  const std::size_t rows = 332 * 640 * 3;
  const Png written = read_png(png);
  // Has to stop the test here: the comparisons below step rows bytes into both buffers and would
  // run past the end of a shorter one.
  ASSERT_EQ(written.rgb.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + rows, written.rgb.begin()));
  EXPECT_TRUE(
      std::all_of(written.rgb.begin() + rows, written.rgb.end(), [](uint8_t v) { return v == 0; }));
  // After the whole picture, in the buffer the worker kept from it: still black.
  const Outcome after = convert("--partial -j 1 -o " + quoted(dir.path() / "after") + " " +
                                quoted(whole) + " " + quoted(cut));
  EXPECT_EQ(after.status, 1);
  // One worker takes both files in turn, the whole picture first. If its rows were left in the
  // buffer, the lower part of this PNG would show them in place of black.
  EXPECT_EQ(read_png(dir.path() / "after/cut.png").rgb, written.rgb);

  const Outcome ok = convert("--partial-ok -s 64 -O " + quoted(png) + " " + quoted(cut));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, line + "converted 1, skipped 0, failed 0\n");
  // The PNG at this path was 640 wide after the first run, so a width of 64 also shows that -O
  // replaced the existing file without --force.
  EXPECT_EQ(read_png(png).width, 64u);
  const Outcome plain = convert("-O " + quoted(dir.path() / "none.png") + " " + quoted(cut));
  EXPECT_EQ(plain.status, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "none.png")) << "without --partial nothing is written";
}

TEST(TavloConvert, FilesGivenByNameFailWithTheirReasonAndTheBatchGoesOn) {
  test_support::TempDir dir;
  const fs::path hills = fs::path(TAVLO_SOURCE_DIR) / "examples/hills.pic";
  dir.write("text.pic", {'h', 'i'});
  dir.write("empty.pic", {});
  const Outcome run =
      convert("-o " + quoted(dir.path() / "out") + " " + quoted(dir.path() / "text.pic") + " " +
              quoted(dir.path() / "none.pic") + " " + quoted(hills) + " " +
              quoted(dir.path() / "empty.pic") + " /dev/null");
  EXPECT_EQ(run.status, 1);
  // The whole error output is compared, so the messages must follow the order of the arguments. An
  // empty file counts as one that ends too early, not as a foreign file.
  EXPECT_EQ(run.err, (dir.path() / "text.pic").string() + ": not a PIC file\n" +
                         (dir.path() / "none.pic").string() + ": No such file or directory\n" +
                         (dir.path() / "empty.pic").string() +
                         ": the file ends before the picture\n"
                         "/dev/null: not a regular file\n"
                         "converted 1, skipped 0, failed 4\n");
  const Outcome info = convert("--info " + quoted(dir.path() / "text.pic"));
  EXPECT_EQ(info.status, 1);
  // With --info the reason goes to standard output as a JSON object with an error field, so a
  // reader gets one object for the bad file too.
  EXPECT_EQ(info.out, "{\"file\":\"" + (dir.path() / "text.pic").string() +
                          "\",\"error\":\"not a PIC file\"}\n");
}

TEST(TavloConvert, AnInterruptedRunLeavesNoPartialFileAndARerunConvertsTheRest) {
  test_support::TempDir dir;
  const auto gradient =
      test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples/gradient.pic");
  constexpr int count = 60;
  for (int i = 0; i < count; ++i) dir.write("in/g" + std::to_string(i) + ".pic", gradient);
  const fs::path out = dir.path() / "out";
  const std::string command = std::string(TAVLO_CONVERT_BINARY) + " -j 2 -o " + quoted(out) + " " +
                              quoted(dir.path() / "in");
  // Interrupted once the first PNG is there.
  const auto interrupted = test_support::run_shell(
      command + " 2>/dev/null & until [ -n \"$(ls " + quoted(out) +
      " 2>/dev/null)\" ]; do sleep 0.01; done; kill -INT $!; wait $!; echo $?");
  // A shell reports a process ended by a signal as 128 plus its number, and SIGINT is 2.
  EXPECT_EQ(interrupted.output, "130\n") << "ended by the interrupt";
  int done = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path() << ": no temporary left";
    // Each PNG present must decode to its full 640 x 480 pixels, so a name ending in .png is never
    // given to a half-written file.
    EXPECT_EQ(read_png(entry.path()).rgb.size(), 640u * 480 * 3) << entry.path();
    ++done;
  }
  // If all 60 were done, the rerun would have nothing left to convert and the test would show
  // nothing.
  ASSERT_LT(done, count) << "the run ended before the interrupt";
  // convert() puts the program's path in front itself, so it is cut off here and the rest is
  // reused unchanged.
  const Outcome rerun = convert(command.substr(command.find(" -j")));
  EXPECT_EQ(rerun.status, 0);
  // The two runs must add up: with 7 done before the interrupt, this expects 53 converted and 7
  // skipped.
  EXPECT_EQ(rerun.err, "converted " + std::to_string(count - done) + ", skipped " +
                           std::to_string(done) + ", failed 0\n");
}

TEST(TavloConvert, TheThumbnailersCommandWritesAPngWithinTheSize) {
  std::ifstream entry(fs::path(TAVLO_SOURCE_DIR) / "tools/desktop/tavlo-pic.thumbnailer");
  std::string line, exec;
  while (std::getline(entry, line))
    if (line.starts_with("Exec=")) exec = line.substr(5);
  // The exact line is required because the steps below depend on it: the program's name is
  // replaced by position, at the start, and the placeholders by pattern.
  ASSERT_EQ(exec, "tavlo-convert -s %s -O %o -- %i");
  test_support::TempDir dir;
  for (const char* example : {"gradient.pic", "wheel.pic", "pair_top.pic"}) {
    SCOPED_TRACE(example);
    // As a file manager runs it: the size, the output path, the input path.
    std::string command = exec;
    command.replace(0, std::string("tavlo-convert").size(), TAVLO_CONVERT_BINARY);
    command = std::regex_replace(command, std::regex("%s"), "128");
    command = std::regex_replace(command, std::regex("%o"), quoted(dir.path() / "thumb.png"));
    command = std::regex_replace(command, std::regex("%i"),
                                 quoted(fs::path(TAVLO_SOURCE_DIR) / "examples" / example));
    const auto result = test_support::run_shell(command + " 2>&1");
    ASSERT_EQ(result.status, 0) << result.output;
    const Png thumb = read_png(dir.path() / "thumb.png");
    EXPECT_TRUE(thumb.width <= 128 && thumb.height <= 128) << thumb.width << " x " << thumb.height;
    // One side must reach 128 exactly. Together with the check above, this holds for wide and tall
    // pictures alike.
    EXPECT_TRUE(thumb.width == 128 || thumb.height == 128) << "fitted, not only shrunk";
    EXPECT_EQ(thumb.phys.ppu_x, thumb.phys.ppu_y) << "square pixels";
    // Removed so that the next example cannot pass by reading this one's thumbnail.
    fs::remove(dir.path() / "thumb.png");
  }
}

TEST(TavloConvert, AspectGivesSquarePixels) {
  test_support::TempDir dir;
  const Outcome run = convert("--aspect -O " + quoted(dir.path() / "g.png") + " " +
                              quoted(fs::path(TAVLO_SOURCE_DIR) / "examples/gradient.pic"));
  ASSERT_EQ(run.status, 0) << run.err;
  const Png png = read_png(dir.path() / "g.png");
  // The 640 pixels are 4/3 as wide as high, so 640 x 4 / 3 = 853.3 becomes 853, while the height
  // stays at 480.
  EXPECT_EQ(png.width, 853u);
  EXPECT_EQ(png.height, 480u);
  EXPECT_EQ(png.phys.ppu_x, png.phys.ppu_y);
  EXPECT_FALSE(png.has_sbit) << "averaged channels are 8-bit";
}

TEST(TavloConvert, ProgressShowsOnATerminalOnly) {
  test_support::TempDir dir;
  const std::string arguments =
      "-o " + quoted(dir.path() / "out") + " " + quoted(fs::path(TAVLO_SOURCE_DIR) / "examples");
  const Outcome piped = convert(arguments);
  // An exact match: any progress text sent to a pipe would show up here.
  EXPECT_EQ(piped.err, "converted 7, skipped 0, failed 0\n");
  // script(1) gives the program a terminal for both output streams.
  const auto terminal =
      test_support::run_shell("script -qec \"" + std::string(TAVLO_CONVERT_BINARY) + " --force " +
                              arguments + "\" /dev/null");
  // The -e option makes script return the program's own status. --force is needed because the
  // first run already wrote all seven PNGs, and the output is searched, not compared whole, since
  // progress is mixed in.
  EXPECT_EQ(terminal.status, 0);
  EXPECT_NE(terminal.output.find(" of 7, "), std::string::npos) << terminal.output;
  EXPECT_NE(terminal.output.find("converted 7, skipped 0, failed 0"), std::string::npos);
}

TEST(TavloConvert, UsageErrorsEndWithStatusTwo) {
  for (const char* arguments : {"", "-j 0 x.pic", "--bogus x.pic", "-O a.png a.pic b.pic"}) {
    SCOPED_TRACE(arguments);
    const Outcome run = convert(arguments);
    // Status 1 stands for files that failed, 2 for a command line that was refused.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("tavlo-convert: "), std::string::npos) << run.err;
  }
  const Outcome help = convert("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: tavlo-convert"), std::string::npos);
  test_support::TempDir dir;
  // -O names a single output file, so a folder as input is refused as a usage error.
  const Outcome folder = convert("-O x.png " + quoted(dir.path()));
  EXPECT_EQ(folder.status, 2);
}

}  // namespace
