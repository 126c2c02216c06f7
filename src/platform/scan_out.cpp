// Scan-out: what the card's RAMDAC sends to the monitor. 8-bit modes go
// through the DAC; direct-colour modes are split by the card's own field
// layout, whatever the viewer believed it to be.
#include <algorithm>
#include <vector>

#include "platform/video.h"

namespace platform {

namespace {

int scans = 0;

// Widens a field of `bits` bits to 8 by repeating its top bits below it, so
// that 0 stays 0 and the field's maximum becomes 255.
uint8_t widen(unsigned value, unsigned bits) {
  if (bits == 0) return 0;
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  unsigned wide = value << (8 - bits);
  for (unsigned filled = bits; filled < 8; filled += bits) wide |= wide >> bits;
  return static_cast<uint8_t>(wide & 0xFF);
}

}  // namespace

uint8_t dac_widen(uint8_t six_bit) { return widen(six_bit & 0x3F, 6); }

int scan_out_count() { return scans; }

void scan_out(Frame& frame) {
  ++scans;
  const CardMode* mode = graphics_mode();
  if (!mode) {
    frame.width = frame.height = frame.pitch = 0;
    frame.rgb.clear();
    return;
  }
  frame.width = mode->width;
  frame.height = mode->height;
  frame.pitch = mode->width * 3;
  frame.rgb.assign(static_cast<std::size_t>(frame.pitch) * frame.height, 0);

  const uint8_t* memory = video_memory();
  const uint8_t* dac = dac_registers();
  const std::size_t pixel_bytes = mode->bits_per_pixel > 8 ? 2 : 1;
  // Every value a pixel or a field can take, widened once per scan rather
  // than once per pixel: the DAC's 256 colours, or each field's values.
  std::vector<uint8_t> colours(256 * 3);
  std::vector<uint8_t> fields[3];
  if (pixel_bytes == 1) {
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = dac_widen(dac[i]);
  } else {
    for (int k = 0; k < 3; ++k) {
      const unsigned mask = mode->layout_size[k] >= 16 ? 0xFFFFu : (1u << mode->layout_size[k]) - 1;
      fields[k].resize(mask + 1);
      for (unsigned value = 0; value <= mask; ++value)
        fields[k][value] = widen(value, mode->layout_size[k]);
    }
  }

  for (int y = 0; y < frame.height; ++y) {
    uint8_t* out = frame.rgb.data() + static_cast<std::size_t>(y) * frame.pitch;
    const std::size_t line = static_cast<std::size_t>(y) * mode->bytes_per_line;
    // Pixels beyond the memory stay black.
    const std::size_t room =
        line < video_memory_size ? (video_memory_size - line) / pixel_bytes : 0;
    const std::size_t width = std::min(static_cast<std::size_t>(frame.width), room);
    const uint8_t* in = memory + line;
    if (pixel_bytes == 1) {
      const uint8_t* table = colours.data();  // a local: stores through out could alias it
      for (std::size_t x = 0; x < width; ++x, out += 3) {
        const uint8_t* rgb = table + in[x] * 3u;
        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
      }
    } else {
      // Locals, as stores through out could alias the mode and the tables.
      const uint8_t* red = fields[0].data();
      const uint8_t* green = fields[1].data();
      const uint8_t* blue = fields[2].data();
      const unsigned shifts[3] = {mode->layout_position[0], mode->layout_position[1],
                                  mode->layout_position[2]};
      const unsigned masks[3] = {unsigned(fields[0].size() - 1), unsigned(fields[1].size() - 1),
                                 unsigned(fields[2].size() - 1)};
      for (std::size_t x = 0; x < width; ++x, out += 3) {
        const unsigned word = in[2 * x] | (in[2 * x + 1] << 8);
        out[0] = red[(word >> shifts[0]) & masks[0]];
        out[1] = green[(word >> shifts[1]) & masks[1]];
        out[2] = blue[(word >> shifts[2]) & masks[2]];
      }
    }
  }
}

}  // namespace platform
