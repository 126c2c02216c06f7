// What the desktop tests share: the picture each client should show, the
// install laid out as a system install that the tests' fixture made, and
// small files of bad input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/rgb_image.h"

namespace desktop_test {

// The decoder library's pixels with square pixels by the picture's pixel
// aspect, fitted into fit x fit (fit 0: its own size), resampled by area as
// tavlo-convert does; at exactly width x height when they are given.
convert::RgbImage expected(const std::vector<uint8_t>& bytes, std::size_t fit);
convert::RgbImage expected_at(const std::vector<uint8_t>& bytes, std::size_t width,
                              std::size_t height);

// The examples, each with its name.
struct Example {
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<Example> examples();

// The install the fixture made (cmake --install to a fresh prefix), and the
// environment its install printed for a prefix not the system's, as a
// shell prefix ("NAME=\"value\" NAME=\"value\" "), behind the
// sanitizers' runtime in a sanitized build.
std::filesystem::path root();
std::string root_environment();

std::string quoted(const std::filesystem::path& path);
std::string text_of(const std::filesystem::path& path);

// Bad input every client must refuse: a header claiming 65535 x 65535;
// random bytes behind "PIC" (a fixed seed: their header reads as 32976 x
// 22659); and random bytes behind a header of 36826 x 1100, within the
// size limit, for a picture stream.
std::vector<uint8_t> huge_header();
std::vector<uint8_t> big_header();  // 8192 x 8192 (square pixels), at the size limit, then 15 bytes
std::vector<uint8_t> random_behind_pic();
std::vector<uint8_t> random_picture();

}  // namespace desktop_test
