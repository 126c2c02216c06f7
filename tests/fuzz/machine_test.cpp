// The fuzz targets' machine runs input after input in one process: each run
// must end as it would have in a fresh process, whatever ran before it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "encoder/encoder.h"
#include "fuzz/fuzz_machine.h"

namespace {

// One run of the harness, as it is set up in a target.
struct Input {
  const char* name;
  std::vector<std::string> words;
  const char* card;
  fuzz::PlannedKey key;
};

// How a run ended and everything it left on the card, in one line.
std::string outcome(const Input& input) {
  fuzz::planned_key = input.key;
  const platform::RunEnded end = fuzz::run(input.words, *platform::find_card_profile(input.card));
  const auto* memory = reinterpret_cast<const char*>(platform::video_memory());
  const auto* dac = reinterpret_cast<const char*>(platform::dac_registers());
  const platform::ServiceCounts& c = platform::service_counts();
  return std::to_string(end.status) + " '" + end.message + "' mode " +
         std::to_string(platform::current_video_mode()) + " memory " +
         std::to_string(std::hash<std::string_view>{}(
             {memory, platform::video_memory_size + platform::window_size})) +
         " dac " + std::to_string(std::hash<std::string_view>{}({dac, 768})) + " calls " +
         std::to_string(c.set_mode) + "/" + std::to_string(c.set_dac_block) + "/" +
         std::to_string(c.write_pixel) + "/" + std::to_string(c.vbe_set_mode) + "/" +
         std::to_string(c.vbe_set_window) + " keys " + std::to_string(fuzz::key_checks);
}

// The outcome of the input as the first run of a process of its own.
std::string outcome_alone(const Input& input) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    const std::string text = outcome(input);
    const bool written = write(pipe_ends[1], text.data(), text.size()) == ssize_t(text.size());
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

pic_encoder::Image gradient(int width, int height) {
  pic_encoder::Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (const int v : {x * 255 / width, y * 255 / height, (x ^ y) * 4 % 256})
        image.rgb.push_back(static_cast<uint8_t>(v));
  return image;
}

std::string write_picture(const std::string& name, std::vector<uint8_t> bytes) {
  const std::string path = fuzz::temp_path(name);
  EXPECT_TRUE(fuzz::write_file(path, bytes.data(), bytes.size()));
  return path;
}

TEST(FuzzMachine, EachRunEndsAsInAFreshProcessWhateverRanBefore) {
  std::vector<uint8_t> cut = pic_encoder::encode_picture(gradient(96, 64), {.depth = 8}).bytes;
  cut.resize(cut.size() * 2 / 3);  // stops with a read error half way
  const std::string cut_path = write_picture("cut.pic", cut);
  const std::string top =
      write_picture("top.pic", pic_encoder::encode_picture(gradient(120, 40), {}).bytes);
  const std::string bottom =
      write_picture("bottom.pic", pic_encoder::encode_picture(gradient(120, 40), {}).bytes);
  const std::string wide = write_picture(
      "wide.pic",
      pic_encoder::encode_picture(gradient(200, 30),
                                  {.id = 15, .depth = 8, .position_x = 40, .component_bits = 8})
          .bytes);

  const Input inputs[] = {
      {"a cut picture, dithered, blended, optimised palette",
       {"-W0", "-C1", "-O1", "-X2:3", cut_path},
       "padded",
       {}},
      {"a pair in 32K colours, info shown", {"-W0", "-C3", "-I", top, bottom}, "svga", {}},
      {"a break by ESC while waiting", {"-W", "-M2", wide}, "window-b", {3, 27}},
  };
  std::vector<std::string> alone;
  for (const Input& input : inputs) alone.push_back(outcome_alone(input));
  // Runs that ended alike would hide what one leaves for the next.
  for (std::size_t i = 0; i < alone.size(); ++i)
    for (std::size_t j = i + 1; j < alone.size(); ++j) EXPECT_NE(alone[i], alone[j]);

  for (std::size_t first = 0; first < std::size(inputs); ++first)
    for (std::size_t then = 0; then < std::size(inputs); ++then) {
      if (then == first) continue;
      SCOPED_TRACE(std::string(inputs[first].name) + ", then " + inputs[then].name);
      outcome(inputs[first]);
      EXPECT_EQ(outcome(inputs[then]), alone[then]);
    }
}

}  // namespace
