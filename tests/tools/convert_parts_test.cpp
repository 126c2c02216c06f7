// The pieces of tavlo-convert: its command line, the inputs it finds and
// where their PNGs go, resampling, the PNG writer, and the JSON of --info.
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "convert/convert_options.h"
#include "convert/input_walk.h"
#include "convert/picture_facts.h"
#include "convert/png_writer.h"
#include "convert/resample.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using convert::ConvertOptions;
using convert::parse_convert_options;

TEST(ConvertOptions, AreReadOrRefusedWithAReason) {
  // Covers a value as its own word and one joined to its option (-s128). After "--" a word that
  // starts with a dash is an input, so -b.pic is not refused as an option.
  const ConvertOptions all = parse_convert_options(
      {"-o", "out", "-s128", "--aspect", "-j", "3", "--force", "a.pic", "--", "-b.pic"});
  EXPECT_EQ(all.output_dir, "out");
  EXPECT_EQ(all.thumbnail_size, 128);
  EXPECT_TRUE(all.aspect && all.force && !all.info);
  EXPECT_EQ(all.jobs, 3);
  EXPECT_EQ(all.inputs, (std::vector<std::string>{"a.pic", "-b.pic"}));
  EXPECT_EQ(parse_convert_options({"-O", "x.png", "a.pic"}).output_file, "x.png");
  EXPECT_TRUE(parse_convert_options({"--help"}).help);
  EXPECT_TRUE(parse_convert_options({"--info", "a.pic", "-"}).info) << "- is an input";
  const ConvertOptions partial = parse_convert_options({"--partial", "--memory", "300", "a.pic"});
  EXPECT_TRUE(partial.partial && !partial.partial_ok);
  EXPECT_EQ(partial.memory_mib, 300);
  // --partial-ok turns on partial as well, while --partial alone leaves partial_ok off. A long
  // option also takes its value after "=".
  const ConvertOptions partial_ok = parse_convert_options({"--partial-ok", "--memory=2", "a.pic"});
  EXPECT_TRUE(partial_ok.partial && partial_ok.partial_ok);
  EXPECT_EQ(partial_ok.memory_mib, 2);

  // Numbers must be whole words within their range: "2x" and "1G" are refused, not read as 2 and
  // 1. The word after -j is its value even when it starts with a dash, so "-1" is reported as a
  // bad number and not as an unknown option.
  const struct {
    std::vector<std::string> words;
    const char* message;
  } bad[] = {
      {{}, "no input given"},
      {{"-x", "a.pic"}, "unknown option -x"},
      {{"--infos", "a.pic"}, "unknown option --infos"},
      {{"a.pic", "-o"}, "-o needs a value"},
      {{"-s", "0", "a.pic"}, "-s takes a number from 1 to 4096, not \"0\""},
      {{"-s", "4097", "a.pic"}, "-s takes a number from 1 to 4096, not \"4097\""},
      {{"-j", "2x", "a.pic"}, "-j takes a number from 1 to 1024, not \"2x\""},
      {{"-j", "-1", "a.pic"}, "-j takes a number from 1 to 1024, not \"-1\""},
      {{"-O", "x.png", "a.pic", "b.pic"}, "-O takes a single input"},
      {{"-O", "x.png", "-o", "d", "a.pic"}, "-o and -O cannot be used together"},
      {{"--info", "-o", "d", "a.pic"}, "--info writes no files: -o and -O do not go with it"},
      {{"--memory", "0", "a.pic"}, "--memory takes a number from 1 to 16777216, not \"0\""},
      {{"--memory=1G", "a.pic"}, "--memory takes a number from 1 to 16777216, not \"1G\""},
      {{"a.pic", "--memory"}, "--memory needs a value"},
  };
  for (const auto& c : bad) {
    try {
      parse_convert_options(c.words);
      // Reached only when nothing was thrown. An exception other than UsageError is not caught
      // here and fails the whole test.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const convert::UsageError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(InputWalk, PngNamesReplaceTheExtensionOrAddToPng) {
  EXPECT_EQ(convert::png_name("a.pic"), "a.png");
  // Only the last extension is replaced, and .pic is matched in either case.
  EXPECT_EQ(convert::png_name("a.tar.PIC"), "a.tar.png");
  EXPECT_EQ(convert::png_name("noext"), "noext.png");
  EXPECT_EQ(convert::png_name("shot.PNG"), "shot.PNG.png") << "never the input's own name";
}

struct Tree {
  // Must stay declared before root, whose initialiser calls dir.path(): members are initialised in
  // the order of their declaration.
  test_support::TempDir dir;
  fs::path root = dir.path() / "in";
  Tree() {
    // These four bytes are what makes a file a picture to the folder walk. So b.dat and c.png are
    // found in spite of their extensions, and note.txt is not.
    const std::vector<uint8_t> pic = {'P', 'I', 'C', 0x1A};
    fs::create_directories(root / "sub" / "deep");
    dir.write("in/a.pic", pic);
    dir.write("in/a.PIC", pic);  // the same PNG name as a.pic
    dir.write("in/sub/b.dat", pic);
    dir.write("in/sub/note.txt", {'h', 'i'});
    dir.write("in/sub/deep/c.png", pic);
    // Links, to a folder, to a picture or to nothing, and a FIFO are passed over.
    fs::create_directory_symlink(root / "sub", root / "link");
    fs::create_symlink(root / "a.pic", root / "link.pic");
    fs::create_symlink(root / "missing", root / "broken.pic");
    mkfifo((root / "pipe").c_str(), 0600);
  }
  // Gives each job as "input > output (error)", in the order planned. Paths are made relative to
  // the temporary folder so that its random name drops out, though error texts keep full paths.
  // The work is done on the text of the paths, so links are not resolved.
  std::vector<std::string> lines(const ConvertOptions& options) const {
    std::vector<std::string> out;
    for (const convert::Job& job : convert::plan_jobs(options))
      out.push_back(job.input.lexically_normal().lexically_relative(dir.path()).string() + " > " +
                    (job.output.empty() ? "" : job.output.lexically_relative(dir.path()).string()) +
                    (job.error.empty() ? "" : " (" + job.error + ")"));
    return out;
  }
};

TEST(InputWalk, FoldersGivePicFilesOnlyAndMirrorUnderTheOutputFolder) {
  const Tree tree;
  ConvertOptions options;
  options.inputs = {tree.root.string()};
  options.output_dir = (tree.dir.path() / "out").string();
  const std::string a_output = (tree.dir.path() / "out" / "a.png").string();
  // "a.PIC" sorts before "a.pic" because "P" (0x50) is less than "p" (0x70). The first job to
  // claim out/a.png keeps it, and the later one carries an error but still shows the output it
  // wanted. The two names need a file system that tells case apart.
  EXPECT_EQ(tree.lines(options), (std::vector<std::string>{
                                     "in/a.PIC > out/a.png",
                                     "in/a.pic > out/a.png (the output " + a_output +
                                         " is also that of " + (tree.root / "a.PIC").string() + ")",
                                     "in/sub/b.dat > out/sub/b.png",
                                     "in/sub/deep/c.png > out/sub/deep/c.png.png",
                                 }));
  options.output_dir.clear();
  EXPECT_EQ(tree.lines(options)[2], "in/sub/b.dat > in/sub/b.png") << "beside the input";
  options.info = true;
  EXPECT_EQ(tree.lines(options)[2], "in/sub/b.dat > ") << "--info writes nothing";
}

TEST(InputWalk, FilesGivenByThemselvesGoToTheTopOfTheOutputFolder) {
  const Tree tree;
  ConvertOptions options;
  // By name, whatever they hold: a file that is not a PIC fails when read.
  options.inputs = {(tree.root / "sub" / ".." / "sub" / "note.txt").string(),
                    (tree.root / "sub/deep/c.png").string()};
  options.output_dir = (tree.dir.path() / "out").string();
  EXPECT_EQ(tree.lines(options), (std::vector<std::string>{"in/sub/note.txt > out/note.png",
                                                           "in/sub/deep/c.png > out/c.png.png"}));
  options.output_dir.clear();
  // The output is compared with the input when the jobs are planned, before anything is opened for
  // writing, so a picture is not overwritten by its own PNG.
  options.output_file = (tree.root / "a.pic").string();
  options.inputs = {options.output_file};
  EXPECT_EQ(tree.lines(options)[0],
            "in/a.pic > in/a.pic (the output " + options.output_file + " is the input itself)");
  options.inputs = {tree.root.string()};
  // The option parser only counts the inputs, and one folder passes that. That it is a folder
  // comes out when the jobs are planned, so the same kind of error is thrown here.
  EXPECT_THROW(convert::plan_jobs(options), convert::UsageError) << "-O with a folder";
}

TEST(Resample, SquareSizes) {
  using convert::Size;
  using convert::square_size;
  // The arguments are the picture size, the two parts of the pixel aspect, and the longest side
  // allowed, where 0 sets no limit.
  EXPECT_EQ(square_size({640, 400}, 1, 1, 0), (Size{640, 400}));
  // The width is stretched and the height kept: 640 * 4 / 3 is 853.3, cut to 853.
  EXPECT_EQ(square_size({640, 400}, 4, 3, 0), (Size{853, 400}));
  // The aspect is applied before the limit: 853 x 400 shrinks by 128 / 853, which makes the height
  // 60.
  EXPECT_EQ(square_size({640, 400}, 4, 3, 128), (Size{128, 60}));
  EXPECT_EQ(square_size({400, 640}, 1, 1, 256), (Size{160, 256}));
  EXPECT_EQ(square_size({40, 20}, 1, 1, 256), (Size{40, 20})) << "never enlarged to fit";
  // The height would be 1 * 100 / 5000, or 0.02, and is raised to 1.
  EXPECT_EQ(square_size({5000, 1}, 1, 1, 100), (Size{100, 1})) << "at least one pixel";
}

using convert::resample;

TEST(Resample, EachNewPixelAveragesTheAreaItCovers) {
  // Three pixels to two: the middle one is shared half and half.
  const convert::RgbImage row{3, 1, {0, 0, 0, 90, 30, 255, 180, 60, 0}};
  // Each new pixel covers 1.5 old ones. The first red is (0 + 90 / 2) / 1.5 = 30 and the second
  // (90 / 2 + 180) / 1.5 = 150.
  EXPECT_EQ(resample(row, {2, 1}).rgb, (std::vector<uint8_t>{30, 10, 85, 150, 50, 85}));
  // Three to four (4:3 pixels made square): each new pixel covers 3/4 of an old one.
  const convert::RgbImage wide = resample(row, {4, 1});
  // The second new pixel spans 0.75 to 1.5, a quarter of the first old pixel and half of the
  // second, so its red is 90 * 0.5 / 0.75 = 60.
  EXPECT_EQ(wide.rgb, (std::vector<uint8_t>{0, 0, 0, 60, 20, 170, 120, 40, 170, 180, 60, 0}));
  // Down as across, and the same size is the same picture.
  const convert::RgbImage column{1, 2, {10, 20, 30, 30, 40, 51}};
  // The blue average of 30 and 51 is 40.5 and must round up to 41.
  EXPECT_EQ(resample(column, {1, 1}).rgb, (std::vector<uint8_t>{20, 30, 41}));
  EXPECT_EQ(resample(row, {3, 1}).rgb, row.rgb);
  // Three rows to two, then to five: an old row shared by two new ones, and
  // new rows that share an old one.
  const convert::RgbImage rows{1, 3, {0, 0, 0, 90, 30, 255, 180, 60, 0}};
  EXPECT_EQ(resample(rows, {1, 2}).rgb, (std::vector<uint8_t>{30, 10, 85, 150, 50, 85}));
  // Each new row covers 0.6 of an old one. The second spans 0.6 to 1.2, so its red is 90 * 0.2 /
  // 0.6 = 30; the third lies wholly within the middle row and copies it.
  EXPECT_EQ(resample(rows, {1, 5}).rgb,
            (std::vector<uint8_t>{0, 0, 0, 30, 10, 85, 90, 30, 255, 150, 50, 85, 180, 60, 0}));
}

TEST(Resample, AThumbnailsMemoryIsBoundedByItsSizeNotThePictures) {
  // 2^26 pixels, as a hostile header may claim, into 128 x 128.
  const convert::Size from{8192, 8192}, to{128, 128};
  // The limit is 1 MiB, where the whole picture at three bytes a pixel would take 192 MiB.
  EXPECT_LT(convert::Resampler::memory(from, to), uint64_t{1} << 20);
  // The height does not shrink here, and the estimate must count all of the new picture, about 256
  // MiB, for a memory budget to hold.
  EXPECT_GT(convert::Resampler::memory({1024, 65520}, {1365, 65520}), uint64_t{1365} * 65520 * 3)
      << "square pixels of a tall picture hold the whole new picture";
}

// The result points into comment and message without copying them, so both must outlive it; a
// temporary string passed as comment would be gone after the call. Fields not set here are zero,
// and the message must hold no zero byte because its length comes from strlen.
tavlo_pic_info info_with(const std::string& comment, const char* message) {
  tavlo_pic_info info{};
  info.width = 640;
  info.height = 400;
  info.depth = 15;
  info.comment = reinterpret_cast<const unsigned char*>(comment.data());
  info.comment_length = comment.size();
  info.message = message;
  info.message_length = std::strlen(message);
  info.aspect_x = info.aspect_y = 1;
  return info;
}

TEST(PictureFacts, InfoIsOneJsonObjectInUtf8) {
  // The bytes after "/MM/XSS/:" are code page 932 for 夕焼け. The newline, quote and backslash must
  // come out as JSON escapes, and the control byte 01 as "?".
  const std::string comment = "/MM/XSS/:\x97\x5b\x8f\xc4\x82\xaf\n\"\\\x01";
  tavlo_pic_info info = info_with(comment, "\x97\x5b\x8f\xc4\x82\xaf\x81");
  info.type = 0x0F01;
  info.mode = 0x0F;
  info.id = 1;
  info.has_mm = 1;
  // The file name is taken as UTF-8 and not as code page 932, so the same 97 5B that gives 夕 in
  // the comment becomes U+FFFD and "[" here. The lone 81 that ends the message is a lead byte
  // without its trail and also becomes U+FFFD. Numbers are written in decimal: 0x0F01 is 3841.
  EXPECT_EQ(convert::info_json("d/\x97\x5b.pic", info, 300),
            "{\"file\":\"d/\uFFFD[.pic\",\"width\":640,\"height\":400,\"depth\":15,"
            "\"type\":3841,\"mode\":15,\"id\":1,\"position\":0,\"colours\":300,"
            "\"comment\":\"/MM/XSS/:夕焼け\\n\\\"\\\\?\",\"message\":\"夕焼け\uFFFD\","
            "\"aspect\":\"1:1\"}");
  EXPECT_EQ(convert::error_json("a\"b.pic", "the file ends early or cannot be read"),
            "{\"file\":\"a\\\"b.pic\",\"error\":\"the file ends early or cannot be read\"}");
}

// Lets unique_ptr free the context even when a failed ASSERT leaves the test early.
struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

TEST(PngWriter, WritesTheChunks) {
  // Each value is a 5-bit level widened to 8 bits as v << 3 | v >> 2: level 16 gives 128 + 4 =
  // 132, and level 31 gives 255.
  convert::RgbImage image{2, 1, {255, 0, 132, 8, 16, 24}};
  convert::PngFacts facts;
  facts.five_bit = true;
  facts.aspect_x = 4;
  facts.aspect_y = 3;
  facts.texts = {{"Comment", "/MM/XSS/:夕焼けの丘"}, {"Description", "夕焼けの丘"}};
  std::string error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(convert::encode_png(image, facts, bytes, error)) << error;
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  // The context reads from bytes without taking a copy, so bytes is declared first and destroyed
  // last.
  ASSERT_EQ(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), 0);
  std::vector<uint8_t> rgb(6);
  ASSERT_EQ(spng_decode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
  EXPECT_EQ(rgb, image.rgb);
  spng_sbit sbit{};
  ASSERT_EQ(spng_get_sbit(ctx.get(), &sbit), 0);
  // Packs three channels into one check: 5 + 50 + 500 = 555 only when each has 5 significant bits.
  EXPECT_EQ(sbit.red_bits + sbit.green_bits * 10 + sbit.blue_bits * 100, 555);
  spng_phys phys{};
  ASSERT_EQ(spng_get_phys(ctx.get(), &phys), 0);
  // Pixel density is the inverse of pixel shape, so an aspect of 4:3 is stored as 3 across to 4
  // down.
  EXPECT_EQ(phys.ppu_x, 3u) << "a wide pixel: fewer of them across";
  EXPECT_EQ(phys.ppu_y, 4u);
  uint32_t count = 0;
  // With a null array the call only reports the number of texts; the second call fills an array of
  // that size. The strings belong to the context and must not be freed here.
  ASSERT_EQ(spng_get_text(ctx.get(), nullptr, &count), 0);
  std::vector<spng_text> texts(count);
  ASSERT_EQ(spng_get_text(ctx.get(), texts.data(), &count), 0);
  ASSERT_EQ(count, 2u);
  // iTXt is the PNG text chunk that holds UTF-8; tEXt is limited to Latin-1, which has no
  // Japanese.
  EXPECT_EQ(texts[0].type, SPNG_ITXT);
  EXPECT_STREQ(texts[0].keyword, "Comment");
  EXPECT_EQ(std::string(texts[0].text, texts[0].length), "/MM/XSS/:夕焼けの丘");
  EXPECT_STREQ(texts[1].keyword, "Description");
}

}  // namespace
