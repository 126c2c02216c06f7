// The optimised palette: every colour when there are at most 256, the
// popular colours thinned of near neighbours up to 399, box splitting beyond.
#pragma once

#include <cstdint>

namespace tavlo {

struct ColourBox {
  uint8_t red_min, red_max, green_min, green_max, blue_min, blue_max;
};

struct PopularEntry {
  uint16_t count;
  uint16_t colour;
};

enum class Axis { red, green, blue };

void build_optimised_palette();
void choose_popular_colours();
void split_colour_boxes();
// One box's turn in a splitting pass over boxes[0..n-1]: cut box i along its
// axis at the split point, keeping the parts that hold colours (a second part
// goes to boxes[n] and n grows). With try_other_axes, a box that cannot be cut
// along its own axis tries green, red, blue in turn. True when the box changed.
bool split_colour_box(ColourBox* boxes, int i, int& n, bool try_other_axes);
uint8_t box_split_point(const ColourBox& box, Axis axis);
bool box_has_colour(const ColourBox& box);
void box_representatives(const ColourBox* boxes);

}  // namespace tavlo
