// Snapshot frames as PNG files, encoded into memory.
#include "host/snapshot_png.h"

#include <cstring>
#include <utility>

namespace host {

bool encode_png(platform::Frame& frame, const png::Settings& compression, PngBytes& png,
                std::string& error) {
  png::Image image;
  image.width = static_cast<uint32_t>(frame.width);
  image.height = static_cast<uint32_t>(frame.height);
  // The packed rows are spread out where they are, each after a byte for its
  // filter, so the encoder filters them there instead of in a frame's worth
  // of memory of its own. The last row moves furthest, so rows are moved
  // from the last up; the frame keeps the room for the next snapshot.
  png::Rows rows;
  rows.bytes = static_cast<std::size_t>(frame.pitch);
  rows.data = std::move(frame.rgb);
  // Scan-out leaves the room, so this is no new frame (growing would double it).
  rows.data.reserve(image.height * (rows.bytes + 1));
  rows.data.resize(image.height * (rows.bytes + 1));
  for (std::size_t y = image.height; y-- > 0;)
    std::memmove(rows.row(y), rows.data.data() + y * rows.bytes, rows.bytes);
  png.clear();
  const bool encoded = png::encode(image, rows, compression, png, error);
  frame.rgb = std::move(rows.data);
  return encoded;
}

}  // namespace host
