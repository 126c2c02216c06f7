// Arbitrary option words and TAVLO value on one small valid picture. The input
// is split at newlines: the first part is the TAVLO value, up to four more are
// command-line words. A part that is no option word stands for the picture, so
// the file arguments vary in number and place without naming host files.
#include <cmath>
#include <cstdlib>

#include "encoder/encoder.h"
#include "fuzz_machine.h"

namespace {

// A colour wheel on grey with what options act on: ID 15 with a screen
// position and a 256-colour palette of 8-bit components. Small, since the
// options, not the pixels, are what is explored: each set drawn costs little.
std::string make_picture() {
  constexpr int width = 32, height = 24;
  pic_encoder::Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const double radius = std::hypot(dx, dy) / (height / 2.0 - 1);
      const double angle = std::atan2(dy, dx);
      for (int c = 0; c < 3; ++c) {
        const double hue = 0.5 + 0.5 * std::cos(angle - c * 2.094);
        const double v = radius > 1 ? 0.25 + 0.05 * (c == 2) : 1 - radius + radius * hue;
        image.rgb.push_back(static_cast<uint8_t>(v * 255));
      }
    }
  }
  const auto encoded = pic_encoder::encode_picture(
      image, {.id = 15, .depth = 8, .position_x = 64, .component_bits = 8});
  const std::string path = fuzz::temp_path("options.pic");
  if (!fuzz::write_file(path, encoded.bytes.data(), encoded.bytes.size())) std::abort();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string picture = make_picture();
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size && parts.size() <= 5; ++i) {
    if (data[i] == '\n')
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  if (parts.size() > 5) parts.pop_back();
  for (std::string& part : parts)
    if (!part.empty() && part[0] != '-' && part[0] != '/') part = picture;
  fuzz::set_tavlo(parts[0]);
  std::vector<std::string> words;
  for (std::size_t i = 1; i < parts.size(); ++i)
    words.push_back(parts[i].empty() ? picture : parts[i]);
  fuzz::run(words);
  return 0;
}
