// A PIC file shown under other settings and on other cards. The first four
// bytes choose them, the rest is the file:
//   byte 0: colour mode (C0..C4, or none given), palette O0..O3, A, M0..M3
//   byte 1: card profile
//   bytes 2, 3: X and Y ratios m:n, each nibble + 1; 0 leaves the axis automatic
#include "fuzz_machine.h"

namespace {

std::string ratio_word(char axis, uint8_t byte) {
  return std::string("-") + axis + std::to_string((byte >> 4) + 1) + ":" +
         std::to_string((byte & 15) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const std::string path = fuzz::temp_path("settings.pic");
  if (!fuzz::write_file(path, data + 4, size - 4)) return 0;
  std::vector<std::string> words = {"-W0", "-O" + std::to_string((data[0] >> 3) & 3),
                                    "-M" + std::to_string(data[0] >> 6)};
  if ((data[0] & 7) < 5) words.push_back("-C" + std::to_string(data[0] & 7));
  if (data[0] & 0x20) words.push_back("-A");
  if (data[2]) words.push_back(ratio_word('X', data[2]));
  if (data[3]) words.push_back(ratio_word('Y', data[3]));
  words.push_back(path);
  const auto& cards = platform::card_profiles();
  fuzz::run(words, cards[data[1] % cards.size()]);
  return 0;
}
