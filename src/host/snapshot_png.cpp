// Snapshot frames as PNG files, encoded into memory.
#include "host/snapshot_png.h"

namespace host {

bool encode_png(const platform::Frame& frame, const png::Settings& compression, PngBytes& png,
                std::string& error) {
  png::Image image;
  image.width = static_cast<uint32_t>(frame.width);
  image.height = static_cast<uint32_t>(frame.height);
  image.rgb = frame.rgb.data();  // frames are packed rows: pitch = width x 3
  png.clear();
  return png::encode(image, compression, png, error);
}

}  // namespace host
