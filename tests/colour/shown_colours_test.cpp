// The built viewer showing a picture of several thousand colours in each
// 256-colour form, compared with the same picture shown in direct colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "encoder/png_io.h"
#include "support/test_support.h"

namespace {

// The snapshot of `arguments` on the example picture.
pic_encoder::Image show(const test_support::TempDir& dir, const std::string& name,
                        const std::string& arguments) {
  const std::filesystem::path folder = dir.path() / name;
  std::filesystem::create_directories(folder);
  // From its folder: a name beginning with "/" would read as options.
  const auto result = test_support::run_shell(
      "cd '" + std::string(TAVLO_SOURCE_DIR) + "/examples' && env -u TAVLO -u COMSPEC " +
      "TAVLO_DISPLAY=png:'" + folder.string() + "' '" + TAVLO_BINARY + "' -W0 " + arguments +
      " gradient.pic </dev/null 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  return pic_encoder::read_png(folder / "gradient.png", 1024, 768);
}

// Mean difference per channel over the pixels the direct-colour frame shows lit.
double mean_difference(const pic_encoder::Image& shown, const pic_encoder::Image& exact) {
  EXPECT_EQ(shown.width, exact.width);
  EXPECT_EQ(shown.height, exact.height);
  long total = 0, channels = 0;
  for (std::size_t i = 0; i + 2 < exact.rgb.size() && i + 2 < shown.rgb.size(); i += 3) {
    if (exact.rgb[i] + exact.rgb[i + 1] + exact.rgb[i + 2] == 0) continue;
    for (int k = 0; k < 3; ++k) total += std::abs(shown.rgb[i + k] - exact.rgb[i + k]);
    channels += 3;
  }
  return channels ? static_cast<double>(total) / static_cast<double>(channels) : 1e9;
}

TEST(ShownColours, EveryPaletteFormStaysCloseToTheDirectColours) {
  test_support::TempDir dir;
  const pic_encoder::Image exact = show(dir, "direct", "-C4");
  struct Form {
    const char* arguments;
    double bound;  // in 8-bit steps; a coarser palette misses by more
  };
  const Form forms[] = {{"-C0 -O1", 10}, {"-C1 -O1", 11}, {"-C2 -O1", 14},
                        {"-C0 -O0", 22}, {"-C0 -O2", 15}, {"-C2 -O2", 19}};
  int n = 0;
  for (const Form& f : forms) {
    const double difference =
        mean_difference(show(dir, "form" + std::to_string(n++), f.arguments), exact);
    EXPECT_LT(difference, f.bound) << f.arguments;
  }
}

}  // namespace
