// tavlo-make-examples: draws the example pictures and encodes them into the
// examples folder; the drawn pictures also go out as PNG files, so that the
// encoding tool can be tried on them.
//
//   tavlo-make-examples EXAMPLES_DIR PNG_DIR
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <string>

#include "encoder/encoder.h"
#include "encoder/pic_reader.h"
#include "encoder/png_io.h"

namespace {

using pic_encoder::EncodeOptions;
using pic_encoder::Image;

struct Rgb {
  double r, g, b;  // 0..1
};

Image draw(int width, int height, const std::function<Rgb(int, int)>& colour) {
  Image image{width, height, {}};
  image.rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
  const auto channel = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      image.rgb.push_back(channel(c.r));
      image.rgb.push_back(channel(c.g));
      image.rgb.push_back(channel(c.b));
    }
  return image;
}

Rgb hex(uint32_t rgb) {
  return {(rgb >> 16 & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0};
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hue 0..1 around the colour circle, at full saturation and value.
Rgb hue(double h) {
  const double k = 6 * (h - std::floor(h));
  const auto f = [k](double n) {
    const double m = std::fmod(n + k, 6.0);
    return 1 - std::max(0.0, std::min({m, 4 - m, 1.0}));
  };
  return {f(5), f(3), f(1)};
}

// Red across, green down, blue in rings about the centre: tens of
// thousands of colours.
Image gradient() {
  return draw(640, 480, [](int x, int y) {
    const double d = std::hypot(x - 320.0, y - 240.0);
    return Rgb{x / 639.0, y / 479.0, 0.5 + 0.5 * std::cos(d / 40)};
  });
}

// The Mandelbrot set in 16 colours: black inside, bands of the escape count outside.
Image fractal() {
  const Rgb bands[15] = {hex(0x000764), hex(0x026BCB), hex(0x20A0E0), hex(0x80D0F0), hex(0xEDFFFF),
                         hex(0xFFE070), hex(0xFFAA00), hex(0xC06000), hex(0x703000), hex(0x300800),
                         hex(0x601060), hex(0xA030A0), hex(0xD070D0), hex(0x5050B0), hex(0x202080)};
  return draw(640, 400, [&bands](int px, int py) {
    const double cx = -2.15 + px * (3.0 / 640), cy = -1.0 + py * (2.0 / 400);
    double zx = 0, zy = 0;
    for (int n = 0; n < 200; ++n) {
      const double t = zx * zx - zy * zy + cx;
      zy = 2 * zx * zy + cy;
      zx = t;
      if (zx * zx + zy * zy > 4) return bands[n % 15];
    }
    return Rgb{0, 0, 0};
  });
}

// Interfering waves in smooth colours, for a 256-colour palette.
Image plasma() {
  return draw(320, 240, [](int x, int y) {
    const double v = std::sin(x / 23.0) + std::sin(y / 17.0) + std::sin((x + y) / 31.0) +
                     std::sin(std::hypot(x - 160.0, y - 120.0) / 13.0);
    return mix(hue(v / 8 + 0.5), Rgb{1, 1, 1}, 0.15 + 0.1 * std::sin(x / 40.0));
  });
}

// A colour wheel, hue by angle and saturation by radius, on grey.
Image wheel() {
  return draw(320, 240, [](int x, int y) {
    const double dx = x - 160.0, dy = y - 120.0;
    const double r = std::hypot(dx, dy) / 110;
    if (r > 1) return Rgb{0.25, 0.25, 0.3};
    return mix(Rgb{1, 1, 1}, hue(std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5), r);
  });
}

// Hills at dusk in flat colours: sky bands, a sun, three ridges.
Image hills() {
  const Rgb sky[4] = {hex(0x2B1B4F), hex(0x5B2A6E), hex(0xA8446A), hex(0xF08A5D)};
  return draw(640, 480, [&sky](int x, int y) {
    const double ridge1 = 300 + 40 * std::sin(x / 90.0) + 15 * std::sin(x / 23.0);
    const double ridge2 = 350 + 30 * std::sin(x / 60.0 + 1) + 10 * std::sin(x / 17.0);
    const double ridge3 = 410 + 20 * std::sin(x / 40.0 + 2);
    if (y > ridge3) return hex(0x1B2A1F);
    if (y > ridge2) return hex(0x2F4A33);
    if (y > ridge1) return hex(0x4F6B4A);
    if (std::hypot(x - 450.0, y - 250.0) < 45) return hex(0xFFD36E);
    return sky[std::min(3, y / 75)];
  });
}

// A sunset over the sea, 640 x 480, to be shown as two halves.
Image sunset() {
  return draw(640, 480, [](int x, int y) {
    const double sun = std::hypot(x - 320.0, y - 235.0);
    if (y < 240) {
      if (sun < 70) return mix(hex(0xFFF2A0), hex(0xFF9A3C), sun / 70);
      return mix(hex(0x1C2B6B), hex(0xFF7A45), y / 240.0);
    }
    // Glints of the sun on the waves below the horizon.
    const bool glint = std::abs(x - 320) < 90 - (y - 240) / 4 && (y / 6 + x / 40) % 3 == 0;
    if (glint) return hex(0xFFC070);
    return mix(hex(0x3A3F7A), hex(0x0B1433), (y - 240) / 240.0);
  });
}

Image half(const Image& image, bool top) {
  const int height = image.height / 2;
  Image out{image.width, height, {}};
  const auto row = std::size_t(image.width) * 3;
  const auto first = image.rgb.begin() + std::ptrdiff_t(top ? 0 : std::size_t(height) * row);
  out.rgb.assign(first, first + std::ptrdiff_t(std::size_t(height) * row));
  return out;
}

struct Example {
  std::string name;
  Image image;
  EncodeOptions options;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavlo-make-examples EXAMPLES_DIR PNG_DIR\n";
    return 1;
  }
  const std::filesystem::path pics = argv[1];
  const std::filesystem::path pngs = argv[2];
  const Image whole_sunset = sunset();
  const Example examples[] = {
      {"gradient", gradient(), {}},
      {"fractal", fractal(), {.depth = 4}},
      {"plasma", plasma(), {.depth = 8}},
      {"wheel", wheel(), {.id = 15, .depth = 8, .position_x = 64, .component_bits = 8}},
      {"hills", hills(), {.comment = "/MM/:Hills at dusk, in flat colours"}},
      {"pair_top", half(whole_sunset, true), {}},
      {"pair_bottom", half(whole_sunset, false), {}},
  };
  try {
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(pngs);
    for (const Example& e : examples) {
      const auto encoded = pic_encoder::encode_picture(e.image, e.options);
      if (pic_encoder::read_pic(encoded.bytes).colours != encoded.colours) {
        std::cerr << e.name << ": the stream does not read back as planned\n";
        return 1;
      }
      const auto pic = pics / (e.name + ".pic");
      std::ofstream out(pic, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(encoded.bytes.data()),
                std::streamsize(encoded.bytes.size()));
      out.close();
      if (!out) {
        std::cerr << pic.string() << ": cannot be written\n";
        return 1;
      }
      pic_encoder::write_png(pngs / (e.name + ".png"), e.image);
      std::cout << pic.string() << ": " << e.image.width << " x " << e.image.height << ", "
                << encoded.bytes.size() << " bytes\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
