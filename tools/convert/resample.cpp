#include "convert/resample.h"

#include <algorithm>
#include <vector>

namespace convert {

namespace {

// One new pixel along an axis: the old pixels from first, each with its weight.
struct Span {
  std::size_t first = 0;
  std::vector<uint64_t> weights;
};

// Old pixel j covers [j * to, (j + 1) * to) and new pixel i covers
// [i * from, (i + 1) * from) on one scale, so the weights are whole numbers
// and those of each new pixel add up to from.
std::vector<Span> spans(std::size_t from, std::size_t to) {
  std::vector<Span> out(to);
  for (std::size_t i = 0; i < to; ++i) {
    const uint64_t start = uint64_t{i} * from, end = start + from;
    Span& span = out[i];
    span.first = static_cast<std::size_t>(start / to);
    for (std::size_t j = span.first; uint64_t{j} * to < end; ++j)
      span.weights.push_back(std::min<uint64_t>(uint64_t{j + 1} * to, end) -
                             std::max<uint64_t>(uint64_t{j} * to, start));
  }
  return out;
}

}  // namespace

Size square_size(Size stored, uint32_t aspect_x, uint32_t aspect_y, std::size_t fit) {
  double width = double(stored.width) * aspect_x / aspect_y;
  double height = double(stored.height);
  if (fit != 0) {
    const double scale = std::min({1.0, double(fit) / width, double(fit) / height});
    width *= scale;
    height *= scale;
  }
  const auto whole = [](double v) { return std::max<std::size_t>(1, std::size_t(v + 0.5)); };
  Size size{whole(width), whole(height)};
  if (fit != 0) size = {std::min(size.width, fit), std::min(size.height, fit)};
  return size;
}

RgbImage resample(const RgbImage& source, Size size) {
  const std::vector<Span> across = spans(source.width, size.width);
  const std::vector<Span> down = spans(source.height, size.height);
  // Across first: sums of weighted values, divided once at the end.
  std::vector<uint64_t> rows(size.width * source.height * 3);
  for (std::size_t y = 0; y < source.height; ++y)
    for (std::size_t x = 0; x < size.width; ++x)
      for (std::size_t k = 0; k < across[x].weights.size(); ++k) {
        const uint8_t* p = &source.rgb[(y * source.width + across[x].first + k) * 3];
        uint64_t* sum = &rows[(y * size.width + x) * 3];
        for (int c = 0; c < 3; ++c) sum[c] += across[x].weights[k] * p[c];
      }
  RgbImage out{size.width, size.height, std::vector<uint8_t>(size.width * size.height * 3)};
  const uint64_t total = uint64_t{source.width} * source.height;
  for (std::size_t y = 0; y < size.height; ++y)
    for (std::size_t x = 0; x < size.width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint64_t sum = 0;
        for (std::size_t k = 0; k < down[y].weights.size(); ++k)
          sum += down[y].weights[k] * rows[((down[y].first + k) * size.width + x) * 3 + c];
        out.rgb[(y * size.width + x) * 3 + c] = static_cast<uint8_t>((sum + total / 2) / total);
      }
  return out;
}

}  // namespace convert
