// What the viewer shows, pinned down: a matrix of runs (pictures, options,
// card profiles), each reduced to one 64-bit digest of everything a user or
// the host can observe: at every screen-complete the whole video memory, the
// DAC, the mode number, the set's file names and the video service counts;
// at the end the console text, the exit status and the ending message. The
// expected digests are in screen_digests.txt next to this file, one line per
// case ("name<TAB>digest"), made by the viewer as it stood when the test was
// written. A faster or refactored pipeline must leave every digest as it is.
//
// For an intended change of what the viewer shows, regenerate the file and
// commit it with the change, saying why:
//
//   TAVLO_DIGESTS_WRITE=tests/screens/screen_digests.txt build/ci/tests/screens_tests
//
// (the path is taken from the working directory; the lines of the groups
// run are replaced, nothing is compared). Run the binary itself, not ctest,
// which would run the groups at once into one file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/pic_writer.h"
#include "platform/host_hooks.h"
#include "platform/video.h"
#include "support/test_support.h"
#include "tools/test_pictures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path digests_file = fs::path(TAVLO_SOURCE_DIR) / "tests/screens/screen_digests.txt";

// An order-sensitive 64-bit digest, eight bytes a step so that hashing 4 MiB
// of video memory per screen stays cheap in a debug build.
class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    number(size);
    for (; size >= 8; p += 8, size -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    uint64_t tail = 0;
    if (size > 0) std::memcpy(&tail, p, size);  // an empty input may have no data at all
    mix(tail);
  }
  void add(const std::string& text) { add(text.data(), text.size()); }
  void number(uint64_t value) { mix(value ^ 0xA5A5A5A5A5A5A5A5u); }
  uint64_t value() const { return state_ ^ (state_ >> 31); }

 private:
  void mix(uint64_t word) {
    state_ = (state_ ^ word) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 29;
  }
  uint64_t state_ = 0xCBF29CE484222325u;
};

// ---- The pictures, written once into the folder the runs start in.

struct Picture {
  std::string name;
  Bytes bytes;
};

std::vector<Picture> examples() {
  std::vector<Picture> out;
  for (const char* name : {"gradient.pic", "fractal.pic", "plasma.pic", "wheel.pic", "hills.pic",
                           "pair_top.pic", "pair_bottom.pic"})
    out.push_back({name, test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "examples" / name)});
  return out;
}

// Named one by one: inputs the fuzzers add later must not change the matrix.
std::vector<Picture> fuzz_inputs() {
  std::vector<Picture> out;
  for (const char* name :
       {"basic.pic", "cut_short.pic", "depth0_drawn.pic", "depth8_typed_drawn.pic",
        "direct640_cut.pic", "direct8.pic", "empty.pic", "end_mark_in_filler.pic", "extended8.pic",
        "id15_depth3_drawn.pic", "id3depth16.pic", "long_comment_drawn.pic",
        "mm_comment_no_colon.pic", "mm_comment_tokens.pic", "not_pic.pic", "palette4.pic",
        "too_wide.pic", "type0f01_tiny.pic", "typed_depth3_drawn.pic"})
    out.push_back(
        {std::string("fuzz_") + name,
         test_support::read_file(fs::path(TAVLO_SOURCE_DIR) / "tests/fuzz/corpus/decode" / name)});
  return out;
}

// A photo-like picture: smooth light and shade over the whole frame, a few
// hard-edged shapes, and fine grain, so that most neighbours differ a little.
pic_encoder::Image photo(int width, int height) {
  return test_pictures::draw(width, height, [](int x, int y) -> uint32_t {
    const uint32_t grain = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28;
    int r = 40 + x * 180 / 768 + int(grain), g = 60 + y * 150 / 512 + int(grain) / 2,
        b = 200 - (x + y) * 120 / 1280;
    if ((x - 500) * (x - 500) + (y - 200) * (y - 200) < 90 * 90) r = 230, g = 200 - y / 8;
    if (x > 100 && x < 260 && y > 300) b = 40 + int(grain) * 4, g = 120 + x % 7;
    return uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
  });
}

Picture encoded(const std::string& name, const pic_encoder::Image& image,
                const pic_encoder::EncodeOptions& options) {
  return {name, pic_encoder::encode_picture(image, options).bytes};
}

// Every header form the encoder writes, and comments of every kind.
std::vector<Picture> encoder_pictures() {
  const auto busy = test_pictures::busy(150, 90);
  // Control bytes, an escape sequence, Shift-JIS pairs, a lone lead byte, FFh
  // and a 0 byte with text after it.
  static const char odd[] =
      "ctl\x01\x07\x1B[31m\x7F sjis\x82\xA0\x82\xA2 lone\x81 top\xFF nul\0after";
  const std::string odd_bytes(odd, sizeof odd - 1);
  std::vector<Picture> out = {
      encoded("t0d15.pic", busy, {}),
      encoded("mode3d15.pic", busy, {.mode = 3}),
      encoded("t0d16.pic", busy, {.depth = 16}),
      encoded("id9d16.pic", busy, {.id = 9, .depth = 16}),
      encoded("id3d16.pic", busy, {.id = 3, .depth = 16}),
      encoded("id6d16.pic", busy, {.id = 6, .depth = 16}),
      encoded("m1d24.pic", busy, {.mode = 1, .depth = 24}),
      encoded("id15d15.pic", busy, {.id = 15, .depth = 15, .position_x = 300}),
      encoded("id15d16.pic", busy, {.id = 15, .depth = 16}),
      encoded("id15left.pic", busy, {.id = 15, .depth = 15, .position_x = 65500}),
      encoded("id15right.pic", busy, {.id = 15, .depth = 15, .position_x = 600}),
      encoded("t0d1.pic", busy, {.depth = 1}),
      encoded("t0d4.pic", busy, {.depth = 4}),
      encoded("t0d8.pic", busy, {.depth = 8}),
      encoded("id15p8.pic", busy, {.id = 15, .depth = 8, .position_x = 17}),
      encoded("id15p4w8.pic", busy, {.id = 15, .depth = 4, .component_bits = 8}),
      encoded("id15p3w3.pic", busy, {.id = 15, .depth = 3, .component_bits = 3}),
      encoded("mm.pic", busy, {.comment = "/MM/:a word from the author"}),
      encoded("mmxss.pic", busy, {.comment = "/MM/XSS/:x"}),
      encoded("mmxss2.pic", busy, {.comment = "/MM/other/XSS/XSS/:twice"}),
      encoded("mmempty.pic", busy, {.comment = "/MM/:"}),
      encoded("mmnocolon.pic", busy, {.comment = "/MM/XSS/no colon"}),
      encoded("id15mmxss.pic", busy, {.comment = "/MM/XSS/:placed", .id = 15, .position_x = 100}),
      encoded("comment.pic", busy, {.comment = "just a comment"}),
      encoded("long.pic", busy, {.comment = std::string(200, 'c')}),
      encoded("odd.pic", busy, {.comment = odd_bytes}),
      encoded("photo.pic", photo(768, 512), {}),
      encoded("photo8.pic", photo(768, 512), {.depth = 8}),
      encoded("stripes.pic", test_pictures::stripes(700, 512), {}),
      encoded("set1.pic", test_pictures::busy(64, 40), {}),
      encoded("set2.pic", test_pictures::stripes(90, 30), {.depth = 8}),
      encoded("set3.pic", test_pictures::busy(30, 70), {.comment = "/MM/:third"}),
  };
  return out;
}

// A type-0, 15-bit header of any size, then bands of colour down the picture.
Bytes handmade(uint16_t width, uint16_t height) {
  pic_encoder::BitWriter out;
  pic_encoder::HeaderFields header;
  header.width = width;
  header.height = height;
  pic_encoder::write_header(out, header);
  pic_encoder::put_length(out, 1);
  for (uint32_t band = 0; band < 40; ++band) {
    pic_encoder::put_new_colour(out, uint16_t(band * 0x0C63 & 0x7FFF));
    pic_encoder::put_no_chain(out);
    pic_encoder::put_length(out, uint32_t{width} * 16);
  }
  return out.bytes();
}

std::vector<Picture> bad_pictures(const Bytes& good) {
  std::vector<Picture> out = {
      {"notpic.pic", {'N', 'O', 'T', 0x1A, 0}}, {"magic2.pic", {'P', 'I', 'X', 0x1A, 0}},
      {"wide769.pic", handmade(769, 8)},        {"wide768.pic", handmade(768, 8)},
      {"tall600.pic", handmade(64, 600)},       {"empty.pic", {}},
  };
  // Cut short: in the magic, in the comment and header, early and late in
  // the pixel stream.
  for (const std::size_t size :
       {std::size_t{2}, std::size_t{9}, std::size_t{30}, good.size() / 2, good.size() - 1})
    out.push_back(
        {"cut" + std::to_string(size) + ".pic", Bytes(good.begin(), good.begin() + long(size))});
  return out;
}

// ---- The matrix: one test per group of cases, so that the groups run in
// parallel under ctest.

struct Case {
  std::string card;
  std::vector<std::string> words;  // options, then files
};

std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The cases of one group, each named "group: card words".
class Group {
 public:
  explicit Group(std::string name) : name_(std::move(name)) {}
  // Options and files as one line; -W0 goes first so that nothing waits.
  void add(const std::string& card, const std::string& line) {
    Case c{card, split("-W0 " + line)};
    const std::string name = case_name(c);
    if (names_.insert(name).second) cases_.emplace_back(name, c);
  }
  std::string case_name(const Case& c) const {
    std::string n = name_ + ": " + c.card;
    for (const auto& w : c.words) n += " " + w;
    return n;
  }
  const std::string& name() const { return name_; }
  const std::vector<std::pair<std::string, Case>>& cases() const { return cases_; }

 private:
  std::string name_;
  std::vector<std::pair<std::string, Case>> cases_;
  std::set<std::string> names_;
};

std::vector<std::string> card_names() {
  std::vector<std::string> cards;
  for (const auto& profile : platform::card_profiles()) cards.push_back(profile.name);
  return cards;
}

const std::vector<std::string> colour_modes = {
    "", "-C0 -O0", "-C0 -O1", "-C1 -O1", "-C2 -O1", "-C1 -O0", "-C2 -O2", "-C0 -O3", "-C3", "-C4"};
const std::vector<std::string> palettes = {"-O0", "-O1", "-O2", "-O3"};
// Automatic, whole (showing, repeating, skipping), and blended at small and
// at the largest terms.
const std::vector<std::string> ratios = {"",
                                         "-X1:1 -Y1:1",
                                         "-X3:2 -Y5:4",
                                         "-X2:3 -Y3:4",
                                         "-X6:1",
                                         "-Y1:6 -X5:7",
                                         "-X2:1 -Y3:1",
                                         "-X1:2 -Y1:3",
                                         "-X63:62 -Y62:63"};

uint64_t run_case(const Case& c) {
  const platform::CardProfile* card = platform::find_card_profile(c.card);
  Digest digest;
  test_support::TestMachine machine(card);
  platform::HostHooks hooks = platform::host_hooks();
  hooks.screen_complete = [&digest](const std::vector<std::string>& files) {
    digest.number(0x5C);
    digest.add(platform::video_memory(), platform::video_memory_size);
    digest.add(platform::dac_registers(), 256 * 3);
    digest.number(platform::current_video_mode());
    for (const std::string& file : files) digest.add(file);
    const platform::ServiceCounts& s = platform::service_counts();
    for (const int count : {s.get_mode, s.set_mode, s.set_dac_block, s.write_pixel, s.vbe_mode_info,
                            s.vbe_set_mode, s.vbe_set_window})
      digest.number(uint64_t(count));
  };
  platform::set_host_hooks(hooks);
  const platform::RunEnded end = machine.run(c.words);
  digest.number(0xE0);
  digest.add(machine.console);
  digest.number(uint64_t(end.status));
  digest.add(end.message);
  return digest.value();
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::map<std::string, std::string> read_digests(const fs::path& path) {
  std::map<std::string, std::string> digests;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.rfind('\t');
    if (tab != std::string::npos) digests[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return digests;
}

bool in_group(const std::string& case_name, const std::string& group) {
  return case_name.rfind(group + ": ", 0) == 0;
}

class ScreenDigests : public ::testing::Test {
 protected:
  // The pictures are written once, into the folder every run starts in.
  static void SetUpTestSuite() {
    unsetenv("TAVLO");
    folder_ = new test_support::TempDir;
    std::vector<Picture> pictures = examples();
    const Bytes gradient = pictures.front().bytes;
    for (auto* more : {&encoder_pictures, &fuzz_inputs})
      for (auto& p : (*more)()) pictures.push_back(std::move(p));
    for (auto& p : bad_pictures(gradient)) pictures.push_back(std::move(p));
    for (const Picture& p : pictures) {
      folder_->write(p.name, p.bytes);
      names_.push_back(p.name);
      Digest digest;
      digest.add(p.bytes.data(), p.bytes.size());
      inputs_["inputs: " + p.name] = hex(digest.value());
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
    names_.clear();
    inputs_.clear();
  }

  // Runs every case of the group and compares each digest with the file;
  // with TAVLO_DIGESTS_WRITE set, writes the group's digests into that file
  // instead, keeping the other groups' lines.
  void check(const Group& group) {
    const auto previous = fs::current_path();
    fs::current_path(folder_->path());
    std::map<std::string, std::string> results;
    for (const auto& [name, c] : group.cases()) results[name] = hex(run_case(c));
    fs::current_path(previous);
    compare(group.name(), results);
  }

  void compare(const std::string& group, std::map<std::string, std::string> results) {
    const char* write_path = std::getenv("TAVLO_DIGESTS_WRITE");
    if (write_path && *write_path) {
      auto all = read_digests(write_path);
      std::erase_if(all, [&](const auto& entry) { return in_group(entry.first, group); });
      all.merge(results);
      std::ofstream out(write_path);
      for (const auto& [name, value] : all) out << name << '\t' << value << '\n';
      ASSERT_TRUE(out.good()) << "could not write " << write_path;
      return;
    }

    const auto expected = read_digests(digests_file);
    ASSERT_FALSE(expected.empty()) << "no digests in " << digests_file;
    for (const auto& [name, value] : results) {
      const auto found = expected.find(name);
      if (found == expected.end())
        ADD_FAILURE() << "no expected digest for case: " << name;
      else if (found->second != value)
        ADD_FAILURE() << "case differs: " << name << " (" << value << ", expected " << found->second
                      << ")";
    }
    for (const auto& [name, value] : expected)
      if (in_group(name, group) && !results.count(name))
        ADD_FAILURE() << "case no longer in the matrix: " << name;
  }

  static test_support::TempDir* folder_;
  static std::vector<std::string> names_;             // every picture written
  static std::map<std::string, std::string> inputs_;  // the digest of each one's bytes
};

test_support::TempDir* ScreenDigests::folder_ = nullptr;
std::vector<std::string> ScreenDigests::names_;
std::map<std::string, std::string> ScreenDigests::inputs_;

// The pictures themselves, most of them made by the encoder: when a case
// differs, this tells a changed viewer from a changed input.
TEST_F(ScreenDigests, Inputs) { compare("inputs", inputs_); }

// Every picture in the main colour modes at the automatic ratios.
TEST_F(ScreenDigests, EveryPicture) {
  Group g("pictures");
  for (const std::string& name : names_) {
    if (name.rfind("set", 0) == 0 || name.rfind("pair_", 0) == 0) continue;
    for (const char* colours : {"", "-C0 -O0", "-C1 -O1", "-C2 -O2", "-C3", "-C4"})
      g.add("svga", std::string(colours) + " " + name);
  }
  check(g);
}

// Colour mode and palette kind against the ratios, with and without A, on a
// direct-colour picture, a palette picture and the photo.
TEST_F(ScreenDigests, ColoursAgainstRatios) {
  Group g("colours");
  for (const char* picture : {"gradient.pic", "plasma.pic", "photo.pic"})
    for (const std::string& ratio : ratios)
      for (const char* aa : {"", "-A"}) {
        for (int c = 0; c <= 2; ++c)
          for (const std::string& o : palettes)
            g.add("svga",
                  "-C" + std::to_string(c) + " " + o + " " + ratio + " " + aa + " " + picture);
        for (const char* c : {"-C3", "-C4", ""})
          g.add("svga", std::string(c) + " " + ratio + " " + aa + " " + picture);
      }
  check(g);
}

// Every card profile against the colour modes and a few ratios.
TEST_F(ScreenDigests, CardProfiles) {
  Group g("cards");
  for (const std::string& card : card_names())
    for (const char* picture : {"gradient.pic", "wheel.pic", "photo8.pic", "id15mmxss.pic"})
      for (const std::string& colours : colour_modes)
        for (const char* ratio :
             {"", "-X3:2 -Y5:4", "-X3:2 -Y5:4 -A", "-X2:3 -Y3:4", "-X1:1 -Y1:1", "-X6:1 -Y1:6 -A"})
          g.add(card, colours + " " + ratio + " " + picture);
  check(g);
}

// Pictures placed by their own position: left of the screen, partly past its
// right edge, and inside it; on every card.
TEST_F(ScreenDigests, Margins) {
  Group g("margins");
  for (const std::string& card : card_names())
    for (const char* picture : {"id15left.pic", "id15right.pic", "id15d15.pic"})
      for (const char* colours : {"", "-C1", "-C0 -O0", "-C3", "-C4"})
        for (const char* ratio : {"", "-X3:2 -Y5:4", "-X6:1 -A", "-X2:3 -Y3:4", "-M3"})
          g.add(card, std::string(colours) + " " + ratio + " " + picture);
  check(g);
}

// Screen resolutions, on every card.
TEST_F(ScreenDigests, Resolutions) {
  Group g("resolutions");
  for (const std::string& card : card_names())
    for (const char* res : {"-M0", "-M1", "-M2", "-M3"})
      for (const char* colours : {"", "-C0 -O1", "-C1", "-C3", "-C4"})
        for (const char* picture : {"gradient.pic", "wheel.pic", "t0d4.pic"})
          g.add(card, std::string(res) + " " + colours + " " + picture);
  check(g);
}

// One- and two-file sets, wildcards, sets that follow each other, and bad
// files on the way through a run.
TEST_F(ScreenDigests, Sets) {
  Group g("sets");
  for (const std::string& card : card_names())
    for (const char* options : {"", "-C0 -O0", "-C1", "-C2 -O3", "-C3", "-C4", "-X3:2 -Y5:4",
                                "-X2:3 -Y3:4 -A", "-M0", "-M3 -C4", "-E", "-I"}) {
      g.add(card, std::string(options) + " pair_top.pic pair_bottom.pic");
      g.add(card, std::string(options) + " wheel.pic fractal.pic");
      g.add(card, std::string(options) + " set*.pic");
      g.add(card, std::string(options) + " set*.pic pair_*.pic");
    }
  for (const char* options : {"", "-C1", "-C3"}) {
    g.add("svga", std::string(options) + " gradient.pic cut9.pic");
    g.add("svga", std::string(options) + " cut*.pic");
    g.add("svga", std::string(options) + " missing.pic");
  }
  check(g);
}

// The other options: report, no clear, BIOS pixels, the emergency switches,
// mode numbers, field positions, windows and granularity, and ratios given
// in every form, the bad ones included.
TEST_F(ScreenDigests, OtherOptions) {
  Group g("options");
  for (const char* options : {"-I",
                              "-E",
                              "-B",
                              "-B -C1",
                              "-B -C3",
                              "-S",
                              "-S -M0",
                              "-U",
                              "-W",
                              "-V257",
                              "-V259 -C1",
                              "-V261",
                              "-V272",
                              "-V273",
                              "-V278 -C4",
                              "-V1",
                              "-P10:5:0",
                              "-P11:5:0",
                              "-P0:5:10 -C4",
                              "-P5:10:0",
                              "-P12:6:1 -C3",
                              "-P1:2",
                              "-G4",
                              "-G4 -F2",
                              "-F2",
                              "-F1 -C3",
                              "-X",
                              "-X150",
                              "-X:50",
                              "-Y:75 -X175",
                              "-X7:1",
                              "-X64:63",
                              "-Y0:5",
                              "-X5000:1",
                              "-Y1:7",
                              "-x3:2y5:4a",
                              "-M3 -X6:1 -Y6:1",
                              "-M0 -X1:6 -Y1:6",
                              "-C5",
                              "-O4",
                              "-M4",
                              "-Q"})
    for (const char* picture : {"gradient.pic", "plasma.pic", "wheel.pic"})
      g.add("svga", std::string(options) + " " + picture);
  for (const char* options : {"-G4 -F2", "-F1", "-B", "-P10:5:0 -C3", "-V273 -C4"})
    g.add("window-b", std::string(options) + " gradient.pic");
  check(g);
}

}  // namespace
