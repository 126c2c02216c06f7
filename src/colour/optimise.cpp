// The optimised palette of a set, built from the colours its pictures use as
// the pre-load counted them: every colour when there are at most 256; up to
// 399, the most frequent colours after their near neighbours have been thinned
// out; from 400 on, the colour cube cut into boxes at count-weighted means,
// each box shown by the mean of its colours.
#include "colour/optimise.h"

#include <algorithm>

#include "colour/colour_tables.h"
#include "colour/palette.h"
#include "control/fatal_stop.h"
#include "control/options.h"
#include "platform/memory.h"

namespace tavlo {

namespace {

constexpr int list_entries = 257;  // 256 results and one slot for what falls off the end
constexpr int box_entries = 257;
constexpr uint16_t colour_chosen = 0x7FFF;  // popularity: chosen in the first stage

template <typename T>
T* allocate_array(int entries) {
  T* array = static_cast<T*>(platform::allocate_block(entries * sizeof(T)));
  if (!array) fatal_stop("Not enough memory");
  return array;
}

// The colours by descending count, one pass with insertion into a fixed list.
// A colour goes in ahead of the first entry whose count is equal or smaller,
// so among equal counts the colour visited later (the higher value) ranks
// first. The caller releases the list.
PopularEntry* rank_colours() {
  PopularEntry* list = allocate_array<PopularEntry>(list_entries);
  int used = 0;  // filled entries among 0..255
  for (int c = 0; c < colour_count; ++c) {
    const uint16_t count = ColourLookup[c];
    if (count == 0) continue;
    PopularEntry* at = std::partition_point(
        list, list + used, [count](const PopularEntry& e) { return e.count > count; });
    // Entry 255 moves down into the last slot, where it is lost.
    std::copy_backward(at, list + used, list + used + 1);
    *at = {count, static_cast<uint16_t>(c)};
    used = std::min(used + 1, 256);
  }
  return list;
}

// Halves the counts of the occurring, not yet chosen colours around v. The
// neighbours are steps of the packed value, so at a channel's limit they
// carry into the next channel.
void halve_neighbours(int v) {
  for (int dg : {-1024, 0, 1024})
    for (int dr : {-32, 0, 32})
      for (int db : {-1, 0, 1}) {
        const int a = v + dg + dr + db;
        if (a < 0 || a >= colour_count || ColourMarks[a] != colour_marked) continue;
        const uint16_t halved = ColourLookup[a] >> 1;
        ColourLookup[a] = halved == 0 ? uint16_t{1} : halved;
      }
}

// The bounds of a box along one axis.
struct AxisBounds {
  uint8_t ColourBox::*min;
  uint8_t ColourBox::*max;
};
AxisBounds bounds(Axis axis) {
  switch (axis) {
    case Axis::red:
      return {&ColourBox::red_min, &ColourBox::red_max};
    case Axis::green:
      return {&ColourBox::green_min, &ColourBox::green_max};
    default:
      return {&ColourBox::blue_min, &ColourBox::blue_max};
  }
}
int extent(const ColourBox& box, Axis axis) {
  const AxisBounds a = bounds(axis);
  return box.*a.max - box.*a.min;
}

// Calls f(c, r, g, b) for every colour inside the box's bounds, occurring or not.
template <typename F>
void for_each_colour(const ColourBox& box, F f) {
  for (int g = box.green_min; g <= box.green_max; ++g)
    for (int r = box.red_min; r <= box.red_max; ++r)
      for (int b = box.blue_min; b <= box.blue_max; ++b) f(make_colour(r, g, b), r, g, b);
}

int coordinate(Axis axis, int r, int g, int b) {
  return axis == Axis::red ? r : axis == Axis::green ? g : b;
}

Axis choose_axis(const ColourBox& box) {
  const int er = extent(box, Axis::red), eg = extent(box, Axis::green);
  const int eb = extent(box, Axis::blue);
  if (eb > er && eb > eg) return Axis::blue;
  return er > eg ? Axis::red : Axis::green;
}

// The axis to cut box along, and where: the axis chosen by the extents, and
// when that one cannot be cut (all its colours lie on the box's upper face)
// and try_others is on, the first other axis in the order green, red, blue
// that can. False when the box cannot be cut.
bool find_cut(const ColourBox& box, bool try_others, Axis& axis, uint8_t& split) {
  axis = choose_axis(box);
  split = box_split_point(box, axis);
  if (split != box.*bounds(axis).max) return true;
  if (!try_others) return false;
  for (Axis other : {Axis::green, Axis::red, Axis::blue}) {
    if (other == axis || extent(box, other) == 0) continue;
    const uint8_t s = box_split_point(box, other);
    if (s != box.*bounds(other).max) {
      axis = other;
      split = s;
      return true;
    }
  }
  return false;
}

}  // namespace

void build_optimised_palette() {
  if (PaletteSize >= 400)
    split_colour_boxes();
  else if (PaletteSize > 256)
    choose_popular_colours();
  // 256 or fewer: the occurring colours are the palette, and marked as such.

  std::fill(std::begin(Palette), std::end(Palette), PaletteEntry{});
  int k = PaletteSize - 1;
  for (int c = colour_count - 1; c >= 0 && k >= 0; --c) {
    if (ColourMarks[c] != colour_marked) continue;
    Palette[k--] = {static_cast<uint8_t>(colour_red(c)), static_cast<uint8_t>(colour_green(c)),
                    static_cast<uint8_t>(colour_blue(c))};
  }

  fill_colour_lookup(lookup_unresolved);
  // The dither leaves the palette colours undithered by their marks.
  if (settings.colour_mode != 1) set_identity_marks();
}

void choose_popular_colours() {
  // First stage: each of the most frequent colours in turn is chosen and
  // halves the counts of its neighbours, so that near shades of a popular
  // colour rank lower the second time.
  PopularEntry* list = rank_colours();
  for (int k = 0; k < 256; ++k) {
    const int v = list[k].colour;
    ColourMarks[v] = colour_chosen;
    halve_neighbours(v);
  }
  platform::release_block(list);

  list = rank_colours();
  std::fill(ColourMarks, ColourMarks + colour_count, uint16_t{0});
  for (int k = 0; k < 256; ++k) ColourMarks[list[k].colour] = colour_marked;
  platform::release_block(list);
  PaletteSize = 256;
}

void split_colour_boxes() {
  ColourBox* boxes = allocate_array<ColourBox>(box_entries);
  boxes[0] = {0, 31, 0, 31, 0, 31};
  int n = 1;
  // A box whose colours all lie on its upper face along its chosen axis never
  // changes, and when no box can change the passes would go on for ever. Once
  // a whole pass has changed nothing, such boxes try their other axes; when
  // even that changes nothing, the boxes there are the result.
  bool try_others = false;
  while (n < 256) {
    const int m = n;
    bool changed = false;
    for (int i = 0; i < m && n < 256; ++i) changed |= split_colour_box(boxes, i, n, try_others);
    if (changed) continue;
    if (try_others) break;
    try_others = true;
  }
  // Boxes that were never made hold no colour at all (min above max), so
  // they count as empty rather than as the box of black.
  std::fill(boxes + n, boxes + 256, ColourBox{1, 0, 1, 0, 1, 0});
  PaletteSize = 256;
  box_representatives(boxes);
  platform::release_block(boxes);
}

bool split_colour_box(ColourBox* boxes, int i, int& n, bool try_other_axes) {
  ColourBox& box = boxes[i];
  if (extent(box, Axis::red) == 0 && extent(box, Axis::green) == 0 && extent(box, Axis::blue) == 0)
    return false;  // a single colour
  Axis axis;
  uint8_t split;
  if (!find_cut(box, try_other_axes, axis, split)) return false;
  ColourBox upper = box;
  upper.*bounds(axis).min = static_cast<uint8_t>(split + 1);
  box.*bounds(axis).max = split;
  if (!box_has_colour(upper)) return true;  // the upper part is empty and dropped
  if (!box_has_colour(box))
    box = upper;
  else
    boxes[n++] = upper;
  return true;
}

uint8_t box_split_point(const ColourBox& box, Axis axis) {
  uint32_t weight = 0;
  uint32_t sum = 0;
  for_each_colour(box, [&](uint16_t c, int r, int g, int b) {
    weight += ColourLookup[c];
    sum += uint32_t{ColourLookup[c]} * static_cast<uint32_t>(coordinate(axis, r, g, b));
  });
  // Every box holds an occurring colour, and those are counted; a box without
  // any count has nothing to cut.
  if (weight == 0) return box.*bounds(axis).max;
  return static_cast<uint8_t>(sum / weight);
}

bool box_has_colour(const ColourBox& box) {
  for (int g = box.green_min; g <= box.green_max; ++g)
    for (int r = box.red_min; r <= box.red_max; ++r)
      for (int b = box.blue_min; b <= box.blue_max; ++b)
        if (ColourMarks[make_colour(r, g, b)] != 0) return true;
  return false;
}

void box_representatives(const ColourBox* boxes) {
  for (int i = 0; i < 256; ++i) {
    int red = 0, green = 0, blue = 0, count = 0;
    for_each_colour(boxes[i], [&](uint16_t c, int r, int g, int b) {
      if (ColourMarks[c] == 0) return;
      red += r;
      green += g;
      blue += b;
      ++count;
      ColourMarks[c] = 0;
    });
    // The plain mean of the box's distinct colours; it lies inside the box,
    // and the boxes don't overlap, so no later box clears its mark.
    if (count != 0)
      ColourMarks[make_colour(red / count, green / count, blue / count)] = colour_marked;
    else
      --PaletteSize;
  }
}

}  // namespace tavlo
