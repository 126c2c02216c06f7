// A PIC file shown under other settings and on other cards. The first four
// bytes choose them, the rest is the file:
//   byte 0: colour mode (C0..C4, or none given), palette O0..O3, A, M0..M3
//   byte 1: bits 0-2 card profile; bits 3-5 k: a key at keyboard check 40 k
//           (ESC for k = 7); bit 6 two sets, through a wildcard; bit 7 the
//           file twice, as a pair on one screen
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
  static const std::string first = fuzz::temp_path("settings-1.pic");
  static const std::string second = fuzz::temp_path("settings-2.pic");
  if (!fuzz::write_file(first, data + 4, size - 4)) return 0;
  const bool two_sets = data[1] & 0x40;
  if (two_sets && !fuzz::write_file(second, data + 4, size - 4)) return 0;
  const std::string path = two_sets ? first.substr(0, first.size() - 5) + "?.pic" : first;
  std::vector<std::string> words = {"-W0", "-O" + std::to_string((data[0] >> 3) & 3),
                                    "-M" + std::to_string(data[0] >> 6)};
  if ((data[0] & 7) < 5) words.push_back("-C" + std::to_string(data[0] & 7));
  if (data[0] & 0x20) words.push_back("-A");
  if (data[2]) words.push_back(ratio_word('X', data[2]));
  if (data[3]) words.push_back(ratio_word('Y', data[3]));
  words.push_back(path);
  if (data[1] & 0x80) words.push_back(path);
  const int k = (data[1] >> 3) & 7;
  fuzz::planned_key = {40 * k, static_cast<uint8_t>(k == 7 ? 27 : ' ')};
  const auto& cards = platform::card_profiles();
  fuzz::run(words, cards[(data[1] & 7) % cards.size()]);
  if (two_sets) std::remove(second.c_str());
  return 0;
}
