// Blending along a line, in each width of lanes this processor has and a
// pixel at a time, against the pixel-by-pixel stepping it replaced: the same
// screen pixels for every ratio the options allow, over short and full lines,
// lines cut by the screen's edge, and packed field layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "colour/convert.h"
#include "control/options.h"
#include "control/picture.h"
#include "screen/scaling.h"

namespace {

// The line as it was blended before: units of picture pixel x stepped against
// units of screen pixel count, each sum divided when the screen pixel is full.
std::vector<uint16_t> stepped_blend(int n, int d, int width, int limit) {
  const tavlo::FieldShifts at = tavlo::field_shifts();
  const uint8_t* components[3] = {tavlo::blend_line.red, tavlo::blend_line.green,
                                  tavlo::blend_line.blue};
  std::vector<uint16_t> words;
  int r = n, m = d, x = 0;
  uint16_t sums[3] = {0, 0, 0};
  auto add = [&](int weight) {
    for (int c = 0; c < 3; ++c)
      sums[c] = static_cast<uint16_t>(sums[c] + components[c][x] * weight);
  };
  while (x < width && static_cast<int>(words.size()) < limit) {
    if (r < m) {
      add(r);
      m -= r;
      ++x;
      r = n;
    } else {
      add(m);
      words.push_back(tavlo::pack_direct_pixel(at, sums[0] / d, sums[1] / d, sums[2] / d));
      r -= m;
      m = d;
      sums[0] = sums[1] = sums[2] = 0;
    }
  }
  return words;
}

class BlendAlong : public ::testing::Test {
 protected:
  void SetUp() override {
    tavlo::reset_settings();
    tavlo::picture_info = tavlo::PictureInfo{};
    tavlo::settings.screen_width = 1024;
    // Any value in the bytes past the line, which are read with a weight of
    // 0 or shuffled out.
    std::mt19937 random(18);
    for (uint8_t* component :
         {tavlo::blend_line.red, tavlo::blend_line.green, tavlo::blend_line.blue})
      for (int x = 0; x < 768 + tavlo::blend_line_slack; ++x)
        component[x] = static_cast<uint8_t>(random() & (x < 768 ? 31 : 255));
  }
  void TearDown() override { tavlo::blend_lanes = tavlo::processor_blend_lanes(); }

  // Blends the line with x ratio n : d and compares it with the stepping.
  void expect_as_stepped(int n, int d, int width, int margin) {
    SCOPED_TRACE(testing::Message() << n << ":" << d << " width " << width << " margin " << margin);
    tavlo::picture_info.width = static_cast<uint16_t>(width);
    tavlo::picture_info.left_margin = static_cast<int16_t>(margin);
    tavlo::x_scale = {static_cast<int16_t>(n), static_cast<int16_t>(d)};
    tavlo::y_scale = {1, 2};
    tavlo::start_picture_scaling(true);
    const int limit = std::clamp(1024 - margin, 0, 1024);
    const std::vector<uint16_t> expected = stepped_blend(n, d, width, limit);
    for (int lanes = 0; lanes <= static_cast<int>(tavlo::processor_blend_lanes()); ++lanes) {
      SCOPED_TRACE(testing::Message() << "lanes " << lanes);
      tavlo::blend_lanes = static_cast<tavlo::BlendLanes>(lanes);
      std::fill_n(tavlo::output_line.words, 2048, uint16_t{0xDEAD});
      const int end = tavlo::scale_line();
      ASSERT_EQ(end, std::min(margin + static_cast<int>(expected.size()), 1024));
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), tavlo::output_line.words));
      EXPECT_EQ(tavlo::output_line.words[expected.size()], 0xDEAD);
    }
  }
};

TEST_F(BlendAlong, EveryAllowedRatioGivesTheSteppedPixels) {
  for (int n = 1; n <= 63; ++n)
    for (int d = 1; d <= 63; ++d) {
      if (n / d > 6 || d / n > 6) continue;
      for (const int width : {1, 5, 767, 768}) expect_as_stepped(n, d, width, 0);
    }
}

TEST_F(BlendAlong, LinesCutByTheScreenEdge) {
  // Margins that leave part of a line, one pixel of it, or none.
  for (const int margin : {-300, 1, 500, 1023, 1024, 2000})
    for (const auto& [n, d] : {std::pair{5, 4}, {4, 5}, {1, 6}, {61, 10}, {3, 19}})
      expect_as_stepped(n, d, 768, margin);
}

TEST_F(BlendAlong, FieldLayoutsPackAsBefore) {
  // The default fields, fields moved up (bits past 15 lost), and overlapping ones.
  struct Fields {
    uint8_t r, g, b;
  };
  for (const Fields f : {Fields{5, 10, 0}, Fields{11, 6, 1}, Fields{16, 0, 15}, Fields{3, 3, 3},
                         Fields{20, 12, 14}}) {
    tavlo::settings.field_r = f.r;
    tavlo::settings.field_g = f.g;
    tavlo::settings.field_b = f.b;
    for (const auto& [n, d] : {std::pair{5, 4}, {2, 3}, {7, 40}}) expect_as_stepped(n, d, 768, 0);
  }
}

}  // namespace
