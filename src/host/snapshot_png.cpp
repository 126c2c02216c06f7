// Snapshot screens as PNG files, encoded into memory.
#include "host/snapshot_png.h"

namespace host {

bool encode_png(const platform::Screen& screen, png::Rows& rows, const png::Settings& compression,
                PngBytes& png, std::string& error) {
  png::Image image;
  image.width = screen.mode.width;
  image.height = screen.mode.height;
  rows.bytes = std::size_t{image.width} * 3;
  rows.data.resize(image.height * (rows.bytes + 1));
  platform::scan_out(screen, rows.row(0), rows.bytes + 1);
  png.clear();
  return png::encode(image, rows, compression, png, error);
}

}  // namespace host
