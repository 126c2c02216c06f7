// Arbitrary bytes as a PIC file, shown by the viewer as a run with one file
// argument shows it: the pre-load pass that counts its colours, the palette,
// then the display pass that draws it into the emulated card.
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::temp_path("decode.pic");
  if (!fuzz::write_file(path, data, size)) return 0;
  fuzz::run({"-W0", path});
  return 0;
}
