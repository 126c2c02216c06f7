#include "pic/bit_reader.h"

#include "control/fatal_stop.h"

namespace tavlo {

BitReader bit_reader;

namespace bits {

void set_input(platform::FileHandle handle) {
  bit_reader.handle = handle;
  reset();
}

void reset() {
  bit_reader.bits_left = 0;
  bit_reader.bytes_pending = 0;
}

void load_next_byte() {
  BitReader& r = bit_reader;
  if (r.bytes_pending == 0) {
    // Only a read that delivers nothing stops: a short last chunk is used to its end.
    const long got = platform::dos_read(r.handle, r.buffer, sizeof r.buffer);
    if (got <= 0) fatal_stop("file read error");
    r.bytes_pending = static_cast<uint16_t>(got);
    r.current = 0;
  } else {
    ++r.current;
  }
  --r.bytes_pending;
  r.bits_left = 8;
}

}  // namespace bits
}  // namespace tavlo
