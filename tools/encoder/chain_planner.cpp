#include "encoder/chain_planner.h"

namespace pic_encoder {

namespace {

// The steps in the order tried, narrow ones (two bits) first.
constexpr int step_order[] = {0, -1, 1, -2, 2};

int step_bits(int step) { return step == -2 || step == 2 ? 4 : 2; }

}  // namespace

ChainPlanner::ChainPlanner(int width, int height, const std::vector<uint16_t>& colours,
                           int change_bits)
    : width_(width),
      height_(height),
      colours_(colours),
      change_bits_(change_bits),
      taken_(colours.size()) {}

bool ChainPlanner::starts_stretch(int x, int y) const {
  // When every pixel decodes exactly, the run reaching a pixel carries the
  // colour of the pixel before it (the last of the line above at x = 0).
  const std::size_t i = index(x, y);
  return i > 0 && colours_[i - 1] != colours_[i];
}

std::vector<int> ChainPlanner::plan(int x, int y) {
  const uint16_t colour = colours_[index(x, y)];
  std::vector<int> steps;
  std::vector<std::size_t> path{index(x, y)};
  int cost = 3;  // the end code
  for (int line = y + 1; line < height_; ++line) {
    bool found = false;
    for (int step : step_order) {
      const int next = x + step;
      if (next < 0 || next >= width_) continue;
      const std::size_t i = index(next, line);
      if (taken_[i] || colours_[i] != colour || !starts_stretch(next, line)) continue;
      steps.push_back(step);
      path.push_back(i);
      cost += step_bits(step);
      x = next;
      found = true;
      break;
    }
    if (!found) break;
  }
  if (int(steps.size()) * change_bits_ <= cost) return {};
  for (std::size_t i : path) taken_[i] = true;
  return steps;
}

}  // namespace pic_encoder
