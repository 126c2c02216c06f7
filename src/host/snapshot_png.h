// A frame as the bytes of a PNG file, compressed as chosen for snapshots.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/video.h"

namespace host {

// How the pixels are compressed: zlib's level and strategy, the PNG row
// filters the encoder may choose from, and whether a frame of at most 256
// colours is stored with a palette (one byte a pixel instead of three).
struct PngCompression {
  enum class Strategy { standard, filtered, huffman_only, rle };
  enum Filter { none = 1, sub = 2, up = 4, average = 8, paeth = 16, adaptive = 31 };
  int level = 6;
  Strategy strategy = Strategy::filtered;
  int filters = adaptive;
  bool palette = false;
};

// What snapshots use; bench/README.md ("PNG snapshots") has the measurements
// it was chosen by.
constexpr PngCompression snapshot_compression = {1, PngCompression::Strategy::rle,
                                                 PngCompression::up, true};

// The bytes of a PNG file, in the encoder's own buffer (not copied: it is
// written out and let go).
struct PngBytes {
  std::unique_ptr<uint8_t, void (*)(void*)> data{nullptr, std::free};
  std::size_t size = 0;
};

// The PNG file of a frame (packed RGB rows). False with error set when the
// encoder fails.
bool encode_png(const platform::Frame& frame, const PngCompression& compression, PngBytes& png,
                std::string& error);

}  // namespace host
