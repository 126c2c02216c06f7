/*
 * Reduces a picture's 15-bit colours to a palette and finds the palette entry for a colour.
 * build_palette counts the distinct colours and returns them unchanged if they fit. Otherwise it
 * keeps splitting the box with the widest component range and averages each final box into one
 * entry. Pixel counts weigh both the cut position and the averages.
 */
#include "encoder/quantise.h"

#include <algorithm>
#include <array>

namespace pic_encoder {

namespace {

struct Counted {
  uint16_t colour;
  uint32_t count;
};

// Axis 0 is bits 14-10, axis 1 bits 9-5 and axis 2 bits 4-0.
unsigned component(uint16_t colour, int axis) { return colour >> (10 - 5 * axis) & 31; }

struct Box {
  std::vector<Counted> colours;
  int axis = 0;  // the component with the widest range
  unsigned range = 0;

  // Must run again whenever the box's colours change, since axis and range are stored. On equal
  // ranges the lower axis stays.
  void measure() {
    range = 0;
    for (int a = 0; a < 3; ++a) {
      unsigned low = 31, high = 0;
      for (const Counted& c : colours) {
        low = std::min(low, component(c.colour, a));
        high = std::max(high, component(c.colour, a));
      }
      if (high - low > range || a == 0) {
        range = high - low;
        axis = a;
      }
    }
  }

  uint16_t mean() const {
    std::array<uint64_t, 3> sum{};
    uint64_t total = 0;
    for (const Counted& c : colours) {
      for (int a = 0; a < 3; ++a) sum[a] += uint64_t{component(c.colour, a)} * c.count;
      total += c.count;
    }
    unsigned m[3];
    // Adding half the total rounds to nearest: value 10 three times and 12 once give (42 + 2) / 4
    // = 11.
    for (int a = 0; a < 3; ++a) m[a] = static_cast<unsigned>((sum[a] + total / 2) / total);
    return static_cast<uint16_t>(m[0] << 10 | m[1] << 5 | m[2]);
  }
};

}  // namespace

std::vector<uint16_t> build_palette(const std::vector<uint16_t>& colours, std::size_t size) {
  std::vector<uint32_t> counts(32768);
  for (uint16_t c : colours) ++counts[c & 0x7FFF];
  Box all;
  // Walking the counters in order lists each colour once, ascending, so the order of the pixels
  // has no effect on the palette.
  for (unsigned c = 0; c < counts.size(); ++c)
    if (counts[c]) all.colours.push_back({static_cast<uint16_t>(c), counts[c]});
  if (all.colours.size() <= size) {
    std::vector<uint16_t> exact;
    for (const Counted& c : all.colours) exact.push_back(c.colour);
    return exact;
  }

  // Split the box with the widest range at the weighted median of that
  // range, until there are as many boxes as entries.
  all.measure();
  std::vector<Box> boxes{std::move(all)};
  while (boxes.size() < size) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.range < b.range; });
    // Colours in a box are distinct, so range 0 means a single colour. Past this check the box has
    // at least two values on its axis, which the cut below relies on.
    if (widest->range == 0) break;
    Box& box = *widest;
    const int axis = box.axis;
    // Breaking ties by the whole colour gives one fixed order, independent of the sort
    // implementation.
    std::sort(box.colours.begin(), box.colours.end(), [axis](const Counted& a, const Counted& b) {
      return component(a.colour, axis) != component(b.colour, axis)
                 ? component(a.colour, axis) < component(b.colour, axis)
                 : a.colour < b.colour;
    });
    uint64_t total = 0;
    for (const Counted& c : box.colours) total += c.count;
    uint64_t seen = 0;
    std::size_t cut = 1;
    // cut is the number of colours staying in the lower box. Counts 1, 5, 2 total 8; after two
    // colours seen is 6, and 12 >= 8 stops with cut = 2.
    for (; cut < box.colours.size(); ++cut) {
      seen += box.colours[cut - 1].count;
      if (seen * 2 >= total) break;
    }
    // Never cut between two colours of the same component value: a box
    // would then keep a range it cannot split.
    while (cut < box.colours.size() &&
           component(box.colours[cut].colour, axis) == component(box.colours[cut - 1].colour, axis))
      ++cut;
    // Nothing would be left for the upper box, as with counts 1, 1, 6, so cut after the lowest
    // value instead. The nonzero range guarantees the loop finds a different one.
    if (cut == box.colours.size()) {
      cut = 1;
      while (component(box.colours[cut].colour, axis) == component(box.colours[0].colour, axis))
        ++cut;
    }
    Box upper;
    upper.colours.assign(box.colours.begin() + static_cast<std::ptrdiff_t>(cut), box.colours.end());
    box.colours.resize(cut);
    box.measure();
    upper.measure();
    // Comes last because push_back may reallocate boxes and leave the box reference dangling.
    boxes.push_back(std::move(upper));
  }
  std::vector<uint16_t> palette;
  for (const Box& box : boxes) palette.push_back(box.mean());
  return palette;
}

std::size_t nearest_entry(const std::vector<uint16_t>& palette, uint16_t colour) {
  std::size_t best = 0;
  // Larger than any real distance, which is at most 3 * 31 * 31 = 2883, so the first entry is
  // always taken. An empty palette yields 0, which is then no valid index.
  unsigned best_distance = ~0u;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    unsigned distance = 0;
    for (int a = 0; a < 3; ++a) {
      const int d = int(component(palette[i], a)) - int(component(colour, a));
      distance += unsigned(d * d);
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace pic_encoder
