// The png back end and the hooks that connect a display to the card.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "host/config.h"
#include "host/snapshot_png.h"
#include "platform/exit.h"
#include "platform/host_hooks.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Puts a picture on the card and gives the frame it shows: mode 13h with
// four colours of the DAC, or a 64K-colour mode with more than 256; for
// snapshots alone, more than 256 in 800 x 600 32K colours, 200 in 32K (in
// 400 words that differ in the bit the card ignores), and more than 256 in
// 64K in row 1 only (the rows looked at first show few).
enum class Shown { few, many, wide, few_direct, many_in_row_1 };
// The card is left in the mode and with the picture drawn, so a caller can copy the screen or
// complete a set after taking the returned frame. Installing the card anew for each call keeps the
// pictures independent of the order they are asked for.
platform::Frame show(Shown shown) {
  platform::install_card(platform::default_card_profile());
  uint8_t* window = nullptr;
  if (shown == Shown::wide) {
    EXPECT_EQ(platform::vbe_set_mode(0x113), 0x004F);
    // 800 x 600 x 2 bytes take several windows.
    for (uint16_t bank = 0; bank < 15; ++bank) {
      // The bank is selected before the bytes are written. The picture takes 800 * 600 * 2 =
      // 960,000 bytes, so 15 banks of at least 64,000 bytes cover it. The bank number enters the
      // pattern, so that banks differ from each other.
      platform::vbe_set_window(0, bank);
      window = platform::video_window();
      for (std::size_t i = 0; i < platform::window_size; ++i)
        window[i] = static_cast<uint8_t>((i * 7 + bank * 13) ^ (i >> 11));
    }
  } else if (shown == Shown::few_direct || shown == Shown::many_in_row_1) {
    const bool few = shown == Shown::few_direct;
    EXPECT_EQ(platform::vbe_set_mode(few ? 0x110 : 0x111), 0x004F);
    window = platform::video_window();
    for (std::size_t i = 0; i < platform::window_size; i += 2) {
      // A row is 640 pixels of two bytes, 1280 in all: byte offset 1284 is row 1, pixel 2.
      const std::size_t y = i / 1280, x = i % 1280 / 2;
      // For few_direct, neighbours share their low bits and differ in bit 15: in row 0, pixel 4
      // gives 0x0002 and pixel 5 gives 0x8002, one colour in 32K mode. In row 1 of many_in_row_1,
      // x * 97 reaches at most 639 * 97 = 61,983, which fits 16 bits, so its 640 words are all
      // different. Its other rows use four multiples of 0x1863.
      const unsigned word = few        ? (x / 2 + y) % 200 | (x & 1) << 15
                            : y == 1 ? x * 97
                                     : (x / 8 + y) % 4 * 0x1863;
      // Low byte first, the order in which the card's 16-bit pixels lie in memory.
      window[i] = static_cast<uint8_t>(word);
      window[i + 1] = static_cast<uint8_t>(word >> 8);
    }
  } else if (shown == Shown::few) {
    platform::video_set_mode(0x13);
    // Four entries of red, green and blue, on the DAC's scale of 0 to 63.
    const uint8_t dac[12] = {0, 0, 0, 63, 0, 0, 10, 40, 20, 63, 63, 63};
    platform::video_set_dac_block(0, 4, dac);
    window = platform::video_window();
    // Blocks 7 pixels wide and 5 high; the mask keeps the index at 0 to 3, the entries just
    // loaded.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) window[y * 320 + x] = static_cast<uint8_t>((x / 7 ^ y / 5) & 3);
  } else {
    EXPECT_EQ(platform::vbe_set_mode(0x111), 0x004F);
    window = platform::video_window();
    for (std::size_t i = 0; i < platform::window_size; i += 2) {
      // The sum may pass 16 bits; the two casts keep its low 16. At i = 512 it is 18,944 + 2,048 =
      // 20,992, or 0x5200, stored as 0x00 and 0x52.
      const unsigned word = static_cast<unsigned>(i * 37 + (i >> 9) * 2048);
      window[i] = static_cast<uint8_t>(word);
      window[i + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  platform::Frame frame;
  platform::scan_out(frame);
  return frame;
}

// Tells the display a set is complete, as the host does for a back end that
// takes no frame, then draws over the screen as the next set would: what is
// written must be the screen as it was.
void complete(host::Display& display, const std::vector<std::string>& set_files) {
  platform::Frame none;
  // The frame handed over is empty, so the display has to get its pixels from the card during this
  // call, before the memset below changes them.
  display.screen_complete(none, set_files);
  if (platform::graphics_mode()) std::memset(platform::video_window(), 0x5A, platform::window_size);
}

// Decodes a PNG file to RGB8 with its size.
platform::Frame read_png(const fs::path& path) {
  // The bytes stay alive to the end of the function because the decoder reads from this buffer
  // without owning it. A file that cannot be decoded gives an empty frame, so the caller's
  // comparison of size and pixels fails instead of reading bad data.
  const auto bytes = test_support::read_file(path);
  platform::Frame frame;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
    frame.width = static_cast<int>(ihdr.width);
    frame.height = static_cast<int>(ihdr.height);
    frame.pitch = frame.width * 3;
    frame.rgb.resize(size);
    if (spng_decode_image(ctx, frame.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) frame = {};
  }
  spng_ctx_free(ctx);
  return frame;
}

TEST(SnapshotPng, AScreenScannedOutWhereItIsFilteredGivesTheFileOfItsFrame) {
  const struct {
    Shown shown;
    bool indexed;
  } cases[] = {{Shown::many, false}, {Shown::few, true},        {Shown::many, false},
               {Shown::wide, false}, {Shown::few_direct, true}, {Shown::many_in_row_1, false},
               {Shown::many, false}};
  png::Rows rows;  // kept from one snapshot to the next, as the writer does
  // Sizes and colour kinds alternate so that rows kept from a larger or differently coloured
  // picture are reused for the next: 640 x 480 in RGB, then 320 x 200 with a palette, then back
  // again.
  for (const auto& c : cases) {
    const platform::Frame frame = show(c.shown);
    platform::Screen screen;
    // show() has left its picture on the card, so this copy and the frame above hold the same
    // screen.
    ASSERT_TRUE(platform::copy_screen(screen));
    png::Image packed;
    packed.width = static_cast<uint32_t>(frame.width);
    packed.height = static_cast<uint32_t>(frame.height);
    packed.rgb = frame.rgb.data();
    std::vector<uint8_t> expected;
    std::string error;
    ASSERT_TRUE(png::encode(packed, host::snapshot_compression, expected, error)) << error;
    // Byte 25 is the colour type: 8 bytes of signature, 8 of chunk length and name, 4 of width, 4
    // of height and 1 of bit depth come before it. Type 3 is a palette, type 2 RGB. The size check
    // makes the index valid.
    ASSERT_GT(expected.size(), 26u);
    EXPECT_EQ(expected[25], c.indexed ? 3 : 2) << "the colour type";
    // Starts with stray bytes, to show that the encoder replaces what the buffer holds instead of
    // appending to it.
    host::PngBytes written = {1, 2, 3};
    ASSERT_TRUE(host::encode_png(screen, rows, written, error)) << error;
    EXPECT_EQ(written, expected) << frame.width << " x " << frame.height;
  }
}

TEST(PngDisplay, WritesEachCompletedSetAsNamePngWithTheScreensPixels) {
  test_support::TempDir dir;
  std::string error;
  auto display = host::make_png_display(dir.path().string(), error);
  ASSERT_NE(display, nullptr) << error;
  EXPECT_EQ(display->frames_taken(), host::Display::Frames::none) << "it copies the screen itself";
  display->present(show(Shown::few));
  EXPECT_TRUE(fs::is_empty(dir.path())) << "presenting writes nothing";

  // The name comes from the set's first file. Directories go at either kind of slash, and the last
  // extension alone is replaced, so "a.b.pic" gives "a.b.png". A drive prefix is no directory here
  // and stays.
  const struct {
    const char* first_file;
    const char* written;
    Shown shown;
  } names[] = {{"PICS\\CAT.PIC", "CAT.png", Shown::few},
               {"some/dir/dog.pic", "dog.png", Shown::many},
               {"a.b.pic", "a.b.png", Shown::few},
               {"noext", "noext.png", Shown::many},
               {"C:BIRD.PIC", "C:BIRD.png", Shown::few}};
  std::vector<platform::Frame> shown;
  for (const auto& name : names) {
    // The expected frame is kept before complete() draws over the screen.
    shown.push_back(show(name.shown));
    complete(*display, {name.first_file, "x.pic"});
  }
  platform::install_card(platform::default_card_profile());
  complete(*display, {"text.pic"});  // a text screen: no picture
  // The files are read back after finish() has reported success, not before.
  EXPECT_TRUE(display->finish());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const platform::Frame back = read_png(dir.path() / names[i].written);
    EXPECT_EQ(back.width, shown[i].width) << names[i].written;
    EXPECT_EQ(back.height, shown[i].height) << names[i].written;
    EXPECT_EQ(back.rgb, shown[i].rgb) << names[i].written;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5)
      << "no text.png, no temporary files";
}

TEST(PngDisplay, ASnapshotThatCannotBeWrittenIsNamedOnceAndEndsTheRun) {
  // A failed write can come to light in two places, at the next completed set or in finish(), and
  // both must end with the same single message.
  for (const bool next_set : {true, false}) {
    SCOPED_TRACE(next_set ? "noticed at the next set" : "noticed at the end");
    test_support::TempDir dir;
    const fs::path folder = dir.path() / "shots";
    std::string error;
    auto display = host::make_png_display(folder.string(), error);
    ASSERT_NE(display, nullptr) << error;
    // Removed after the display was made, since making it creates the folder. The later write then
    // has nowhere to go.
    fs::remove(folder);
    const std::string line =
        "tavlo: cannot write '" + (folder / "CAT.png").string() + "': No such file or directory\n";
    testing::internal::CaptureStderr();
    show(Shown::few);
    complete(*display, {"CAT.PIC"});
    if (next_set) {
      // Drawing and completing the second set must throw RunEnded with status 1; getting past them
      // is the failure.
      try {
        show(Shown::few);
        complete(*display, {"DOG.PIC"});
        ADD_FAILURE() << "the run goes on";
      } catch (const platform::RunEnded& end) {
        EXPECT_EQ(end.status, 1);
      }
    }
    EXPECT_FALSE(display->finish());
    EXPECT_FALSE(display->finish()) << "still failed when asked again";
    // An exact match, so the message was printed once even though the failure was met by several
    // calls.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  }
}

// A display that records what it is asked to do.
class RecordingDisplay : public host::Display {
 public:
  // Copies the frame, since the reference need not hold the same picture after the call.
  void present(const platform::Frame& frame) override {
    ++presents;
    last = frame;
  }
  void show_text() override { ++texts; }
  void screen_complete(platform::Frame& frame, const std::vector<std::string>& set_files) override {
    completed.push_back(set_files);
    completed_width = frame.width;
  }
  // Blocking calls first use up empty_waits, returning true without a key, then hand over one key
  // from the back of the list. The result is false once a blocking call leaves no keys, even if it
  // has just pushed the last one: with keys = {'k'} the first call pushes 'k' and returns false. A
  // call that does not wait changes nothing and returns true.
  bool pump_keys(bool wait) override {
    if (wait) ++blocking_pumps;
    if (wait && empty_waits > 0) {
      --empty_waits;  // woke up without a key
      return true;
    }
    if (wait && !keys.empty()) {
      platform::push_key(keys.back());
      keys.pop_back();
    }
    return !keys.empty() || !wait;
  }
  // completed_width starts at -1, which no frame has, so a set that was never completed cannot
  // pass for an empty frame of width 0.
  int presents = 0, texts = 0, blocking_pumps = 0, completed_width = -1, empty_waits = 0;
  platform::Frame last;
  std::vector<std::vector<std::string>> completed;
  std::vector<uint8_t> keys;
};

TEST(ConnectDisplay, PresentsTheCardsFrameFromPollsModeChangesAndSetCompletion) {
  platform::install_card(platform::default_card_profile());
  // Keys left by an earlier test would otherwise answer the reads below before the display is
  // asked.
  platform::reset_keyboard();
  RecordingDisplay display;
  host::connect_display(display);

  platform::key_check();
  EXPECT_EQ(display.presents, 0) << "nothing to present in a text mode";

  ASSERT_EQ(platform::vbe_set_mode(0x101), 0x004F);
  EXPECT_EQ(display.texts, 0);
  const uint8_t red[3] = {63, 0, 0};
  platform::video_set_dac_block(1, 1, red);
  // Offset 642 is row 1, pixel 2 on a 640-pixel row, at one byte a pixel. It shows DAC entry 1,
  // whose red of 63 is scanned out as 255 in the first of the pixel's three bytes.
  platform::video_window()[640 + 2] = 1;
  platform::key_check();
  ASSERT_EQ(display.presents, 1);
  EXPECT_EQ(display.last.width, 640);
  EXPECT_EQ(display.last.rgb[(640 + 2) * 3], 255);

  // These polls take far less time than 200 frames would, so a limit by time must drop many of
  // them.
  for (int i = 0; i < 200; ++i) platform::key_check();
  EXPECT_LT(display.presents, 150) << "polls present at most about 60 times a second";

  int presents_before = display.presents;
  display.keys = {'k'};
  EXPECT_EQ(platform::key_read(), 'k');
  EXPECT_EQ(display.presents, presents_before + 1) << "a blocking read shows the screen first";
  presents_before = display.presents;
  display.keys = {'j'};
  display.empty_waits = 100;
  EXPECT_EQ(platform::key_read(), 'j');
  // One blocking call for 'k', then 100 without a key and one that brings 'j': 102.
  EXPECT_EQ(display.blocking_pumps, 102);
  // Bounds rather than an exact number, since how many frames are presented depends on how long
  // the wait takes.
  EXPECT_GE(display.presents, presents_before + 1);
  EXPECT_LT(display.presents, presents_before + 50)
      << "a long wait presents about 60 times a second";
  presents_before = display.presents;

  platform::screen_complete({"dir/first.pic", "second.pic"});
  // Completing a set presents at once, however recently the last frame was shown.
  EXPECT_EQ(display.presents, presents_before + 1);
  EXPECT_EQ(display.completed,
            (std::vector<std::vector<std::string>>{{"dir/first.pic", "second.pic"}}));
  // The frame passed with the completed set is filled in, unlike one for a back end that takes
  // none.
  EXPECT_EQ(display.completed_width, 640);

  platform::video_set_mode(0x03);
  // One present for the completed set and one for the mode change, which must show the old screen
  // before it is lost.
  EXPECT_EQ(display.presents, presents_before + 2) << "the last frame before the mode change";
  EXPECT_EQ(display.texts, 1);
  platform::key_check();
  EXPECT_EQ(display.presents, presents_before + 2);

  // The hooks lead to the local display, so they are taken out before it goes.
  platform::set_host_hooks({});
}

// A back end that takes the frames it is made for, and holds each against the
// card's scan-out at the moment it arrives: the frame every back end was handed
// before the card scanned out only for those that look.
class CheckingDisplay : public host::Display {
 public:
  explicit CheckingDisplay(Frames taken) : taken_(taken) {}
  Frames frames_taken() const override { return taken_; }
  // Compared at the moment of the call, since the card's screen may change straight after it.
  void present(const platform::Frame& frame) override {
    ++presents;
    if (!same_as_now(frame)) ++differing;
  }
  void show_text() override {}
  void screen_complete(platform::Frame& frame, const std::vector<std::string>&) override {
    // A back end that takes no frames is given an empty one, so nothing is compared and no
    // scan-out is spent on it.
    if (taken_ != Frames::none && !same_as_now(frame)) ++differing;
    completed.push_back(frame.rgb);
  }
  bool pump_keys(bool) override { return false; }

  int presents = 0, differing = 0;
  std::vector<std::vector<uint8_t>> completed;  // each set's final frame

 private:
  // Makes a scan-out of its own, which the card's counter includes; run_examples subtracts these.
  static bool same_as_now(const platform::Frame& frame) {
    platform::Frame now;
    platform::scan_out(now);
    return frame.width == now.width && frame.height == now.height && frame.pitch == now.pitch &&
           frame.rgb == now.rgb;
  }
  Frames taken_;
};

struct FramedRun {
  int presents = 0, differing = 0, scans = 0;  // scans: the card's, beyond the checks
  std::vector<std::vector<uint8_t>> completed;
};

// Every example picture, one set each (their mode changes between them), on a
// display that takes these frames.
FramedRun run_examples(host::Display::Frames taken) {
  // The pattern "*.pic" is resolved in the current directory, so the test moves to the examples
  // and goes back afterwards for the tests that follow.
  const auto previous = fs::current_path();
  fs::current_path(fs::path(TAVLO_SOURCE_DIR) / "examples");
  FramedRun run;
  {
    test_support::TestMachine machine;
    CheckingDisplay display(taken);
    host::connect_display(display);
    // connect_display has installed its hooks by now, so they are read back, the console output
    // alone is replaced, and the set is installed again. Doing this before connecting could lose
    // the change.
    platform::HostHooks hooks = platform::host_hooks();
    hooks.console_write = [](std::string_view) {};
    platform::set_host_hooks(hooks);
    const int scans_before = platform::scan_out_count();
    machine.run({"-W0", "*.pic"});
    // One check for each present and one for each completed set.
    const int checks = display.presents + static_cast<int>(display.completed.size());
    run = {display.presents, display.differing, platform::scan_out_count() - scans_before,
           display.completed};
    // With no frames taken, screen_complete skips its check, so there is nothing to subtract. With
    // 9 presents and 7 sets, a count of 25 would leave 25 - 16 = 9 scans.
    if (taken != host::Display::Frames::none) run.scans -= checks;
  }
  fs::current_path(previous);
  return run;
}

TEST(ConnectDisplay, ScansOutOnlyTheFramesTheBackEndTakesAndThoseAsTheCardShowsThem) {
  const FramedRun all = run_examples(host::Display::Frames::all);
  ASSERT_EQ(all.completed.size(), 7u) << "one set per example";
  EXPECT_GE(all.presents, 7) << "at least at each screen-complete";
  EXPECT_EQ(all.differing, 0);
  // Had screen-complete scanned the card again instead of reusing the frame just presented, scans
  // would exceed presents by one for each set.
  EXPECT_EQ(all.scans, all.presents) << "one scan-out per present, shared with screen-complete";
  for (const auto& frame : all.completed) EXPECT_FALSE(frame.empty());

  const FramedRun headless = run_examples(host::Display::Frames::none);
  EXPECT_EQ(headless.presents, 0);
  EXPECT_EQ(headless.scans, 0);
  // The seven sets are still announced, but with empty frames: a display that takes none costs no
  // scan-out yet learns when a set is complete.
  EXPECT_EQ(headless.completed, std::vector<std::vector<uint8_t>>(7));
}

}  // namespace
