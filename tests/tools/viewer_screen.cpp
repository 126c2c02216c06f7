#include "tools/viewer_screen.h"

#include <filesystem>

#include "encoder/pic_reader.h"
#include "platform/host_hooks.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace viewer_screen {

Screen run(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  test_support::TempDir dir;
  std::vector<std::string> words = {"-C3", "-X1:1", "-Y1:1", "-W0", "-M3"};
  for (const auto& [name, bytes] : files) {
    dir.write(name, bytes);
    words.push_back(name);
  }
  // A word that begins with "/" is an option word to the viewer, so the
  // files are named from their own folder.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Screen screen;
  {
    test_support::TestMachine machine;
    // The screen as it stands when the set is complete: the text mode set at
    // the end of the run clears video memory.
    platform::HostHooks hooks = platform::host_hooks();
    hooks.screen_complete = [&screen](const std::vector<std::string>&) {
      screen.memory.assign(platform::video_memory(), platform::video_memory() + 2048 * 768);
    };
    platform::set_host_hooks(hooks);
    const platform::RunEnded end = machine.run(words);
    screen.status = end.status;
    screen.message = end.message;
  }
  std::filesystem::current_path(previous);
  return screen;
}

std::vector<uint16_t> colours(const Screen& screen, int left, int top, int width, int height) {
  std::vector<uint16_t> out;
  if (screen.memory.empty()) return out;
  // Mode 116h: red << 10 | green << 5 | blue, two bytes a pixel, low byte
  // first, 2048 bytes a line.
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) {
      const uint8_t* p = screen.memory.data() + std::size_t(y) * 2048 + 2 * std::size_t(x);
      const unsigned word = p[0] | p[1] << 8;
      out.push_back(uint16_t((word >> 5 & 31) << 10 | (word >> 10 & 31) << 5 | (word & 31)));
    }
  return out;
}

Shown show(const std::vector<uint8_t>& file) {
  const auto header = pic_encoder::read_pic(file).header;
  const Screen screen = run({{"picture.pic", file}});
  const int left = header.id == 15 ? header.position_x : (1024 - header.width) / 2;
  Shown shown{screen.status, screen.message, colours(screen, left, 0, header.width, header.height)};
  if (screen.memory.empty()) shown.message += " (the set never completed)";
  return shown;
}

}  // namespace viewer_screen
