#include "convert/resample.h"

#include <algorithm>
#include <utility>

namespace convert {

namespace {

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

// An old pixel reaches into at most this many new ones.
std::size_t reach(std::size_t from, std::size_t to) { return (to + from - 1) / from + 1; }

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

Resampler::Resampler(Size from, Size to, RowPlace place)
    : from_(from),
      to_(to),
      across_(spans(from.width, to.width)),
      down_(spans(from.height, to.height)),
      rows_open_(reach(from.height, to.height)),
      row_(to.width * 3),
      sums_(rows_open_ * to.width * 3),
      place_(std::move(place)),
      out_{to.width, to.height, std::vector<uint8_t>(place_ ? 0 : to.width * to.height * 3)} {}

uint64_t Resampler::memory(Size from, Size to) {
  // Each span: its vector, and one weight for each old pixel it covers
  // (old pixels shared by two new ones count twice).
  const uint64_t spans = (uint64_t{to.width} + to.height) * sizeof(Span) +
                         (uint64_t{from.width} + to.width + from.height + to.height) * 8;
  const uint64_t row = uint64_t{to.width} * 3 * 8;
  return spans + row * (1 + reach(from.height, to.height)) + uint64_t{to.width} * to.height * 3;
}

void Resampler::add_row(const uint8_t* rgb) {
  // Across first: sums of weighted values, divided once at the end.
  std::fill(row_.begin(), row_.end(), 0);
  for (std::size_t x = 0; x < to_.width; ++x) {
    const Span& span = across_[x];
    uint64_t* sum = &row_[x * 3];
    for (std::size_t k = 0; k < span.weights.size(); ++k) {
      const uint8_t* p = &rgb[(span.first + k) * 3];
      for (int c = 0; c < 3; ++c) sum[c] += span.weights[k] * p[c];
    }
  }
  const std::size_t y = next_old_++;
  for (std::size_t i = next_new_; i < to_.height && down_[i].first <= y; ++i) {
    const uint64_t weight = down_[i].weights[y - down_[i].first];
    uint64_t* sum = sums(i);
    for (std::size_t k = 0; k < row_.size(); ++k) sum[k] += weight * row_[k];
  }
  // The new rows this old row ends are whole.
  const uint64_t total = uint64_t{from_.width} * from_.height;
  for (;
       next_new_ < to_.height && down_[next_new_].first + down_[next_new_].weights.size() == y + 1;
       ++next_new_) {
    uint64_t* sum = sums(next_new_);
    uint8_t* out = place_ ? place_(next_new_) : &out_.rgb[next_new_ * to_.width * 3];
    for (std::size_t k = 0; k < row_.size(); ++k) {
      out[k] = static_cast<uint8_t>((sum[k] + total / 2) / total);
      sum[k] = 0;
    }
  }
}

RgbImage resample(const RgbImage& source, Size size) {
  Resampler resampler({source.width, source.height}, size);
  for (std::size_t y = 0; y < source.height; ++y)
    resampler.add_row(&source.rgb[y * source.width * 3]);
  return std::move(resampler.image());
}

}  // namespace convert
