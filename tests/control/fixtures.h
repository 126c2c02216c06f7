// Fixtures for the viewer's runs: small PIC pictures written with the
// encoder's stream emitters, and a working folder to run in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/pic_writer.h"

namespace test_pictures {

// 15-bit colours: green in bits 14-10, red in 9-5, blue in 4-0.
constexpr uint16_t red = 31 << 5;
constexpr uint16_t green = 31 << 10;
constexpr uint16_t blue = 31;

// A type-0, 15-bit picture of one colour: the first pixel, then one run that
// covers the rest (the picture ends inside it, so nothing more is read).
inline std::vector<uint8_t> solid(uint16_t width, uint16_t height, uint16_t colour,
                                  const std::string& comment = {}) {
  pic_encoder::BitWriter out;
  pic_encoder::HeaderFields header;
  header.comment = comment;
  header.width = width;
  header.height = height;
  pic_encoder::write_header(out, header);
  pic_encoder::put_length(out, 1);
  pic_encoder::put_new_colour(out, colour);
  pic_encoder::put_no_chain(out);
  pic_encoder::put_length(out, uint32_t{width} * height);
  return out.bytes();
}

// Bytes that are no PIC file: opening one in a run stops it with "no PIC file".
inline std::vector<uint8_t> not_a_picture() { return {'N', 'O', 'T', 0x1A, 0}; }

// Runs name their files relative to a working folder, so that the names the
// viewer prints (the report, the snapshots) are short and fixed.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

}  // namespace test_pictures
