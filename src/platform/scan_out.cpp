// Scan-out: what the card's RAMDAC sends to the monitor. 8-bit modes go
// through the DAC; direct-colour modes are split by the card's own field
// layout, whatever the viewer believed it to be.
#include <algorithm>
#include <bit>
#include <cstring>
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

// A colour as the bytes red, green, blue of a little-endian word (the fourth 0).
uint32_t packed(unsigned red, unsigned green, unsigned blue) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

// A direct-colour word split by the card's field layout and widened.
uint32_t direct_colour(const CardMode& mode, unsigned word) {
  unsigned widened[3];
  for (int k = 0; k < 3; ++k) {
    const unsigned size = mode.layout_size[k];
    const unsigned mask = size >= 16 ? 0xFFFFu : (1u << size) - 1;
    widened[k] = widen((word >> mode.layout_position[k]) & mask, size);
  }
  return packed(widened[0], widened[1], widened[2]);
}

// A row's pixels from their colours: four bytes stored a pixel, the fourth
// overwritten by the next one; the last pixel takes three, so nothing is
// written past the row.
template <typename Colour>
uint8_t* put_row(uint8_t* out, std::size_t width, Colour colour) {
  static_assert(std::endian::native == std::endian::little, "the stores take the bytes in order");
  if (width == 0) return out;
  for (std::size_t x = 0; x + 1 < width; ++x, out += 3) {
    const uint32_t rgb = colour(x);
    std::memcpy(out, &rgb, 4);
  }
  const uint32_t rgb = colour(width - 1);
  out[0] = static_cast<uint8_t>(rgb);
  out[1] = static_cast<uint8_t>(rgb >> 8);
  out[2] = static_cast<uint8_t>(rgb >> 16);
  return out + 3;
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
  // Every pixel is written below, so a frame used before is not cleared. A
  // byte more a row is kept free: snapshots spread the rows out where they
  // are, each after a byte for its PNG filter.
  const std::size_t bytes = static_cast<std::size_t>(frame.pitch) * frame.height;
  frame.rgb.reserve(bytes + static_cast<std::size_t>(frame.height));
  frame.rgb.resize(bytes);

  const uint8_t* memory = video_memory();
  const uint8_t* dac = dac_registers();
  const std::size_t pixel_bytes = mode->bits_per_pixel > 8 ? 2 : 1;
  // The colour of every value a pixel's byte can take, widened once per scan
  // rather than once per pixel: the DAC's 256 colours, or what a
  // direct-colour word's low and high bytes give. Widening copies each bit of
  // a field to places of its own, so a word's colour is its two bytes' ORed.
  uint32_t low[256], high[256];
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (pixel_bytes == 1) {
      low[byte] = packed(dac_widen(dac[3 * byte]), dac_widen(dac[3 * byte + 1]),
                         dac_widen(dac[3 * byte + 2]));
    } else {
      low[byte] = direct_colour(*mode, byte);
      high[byte] = direct_colour(*mode, byte << 8);
    }
  }

  for (int y = 0; y < frame.height; ++y) {
    uint8_t* out = frame.rgb.data() + static_cast<std::size_t>(y) * frame.pitch;
    const std::size_t line = static_cast<std::size_t>(y) * mode->bytes_per_line;
    const std::size_t room =
        line < video_memory_size ? (video_memory_size - line) / pixel_bytes : 0;
    const std::size_t width = std::min(static_cast<std::size_t>(frame.width), room);
    const uint8_t* in = memory + line;
    if (pixel_bytes == 1)
      out = put_row(out, width, [&](std::size_t x) { return low[in[x]]; });
    else
      out =
          put_row(out, width, [&](std::size_t x) { return low[in[2 * x]] | high[in[2 * x + 1]]; });
    // Pixels beyond the memory stay black.
    std::fill(out, out + (frame.width - width) * 3, uint8_t{0});
  }
}

}  // namespace platform
