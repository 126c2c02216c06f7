// PIC files shown by the viewer on a test machine at 1024 x 768 in 32K
// colours (mode 116h), at 1:1 on both axes, and the screen read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace viewer_screen {

struct Screen {
  int status = -1;
  std::string message;
  std::vector<uint8_t> memory;  // video memory when the set was complete; empty if it never was
};

// One set of one or two files, written under these names into a fresh
// folder and named to the viewer from there.
Screen run(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

// The colours of a screen area, in the viewer's order (green 14-10, red
// 9-5, blue 4-0), line after line.
std::vector<uint16_t> colours(const Screen& screen, int left, int top, int width, int height);

struct Shown {
  int status = -1;
  std::string message;
  std::vector<uint16_t> colours;  // the picture's area
};

// One picture; its area is at its own position with ID 15, else centred.
Shown show(const std::vector<uint8_t>& file);

}  // namespace viewer_screen
