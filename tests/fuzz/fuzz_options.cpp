// Arbitrary option words and TAVLO value on one small valid picture. The input
// is split at newlines: the first part is the TAVLO value, up to four more are
// command-line words. A part that is no option word stands for the picture, so
// the file arguments vary in number and place without naming host files.
#include <fstream>
#include <iterator>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string picture = [] {
    std::ifstream in(TAVLO_SOURCE_DIR "/examples/wheel.pic", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string path = fuzz::temp_path("options.pic");
    if (bytes.empty() || !fuzz::write_file(path, bytes.data(), bytes.size())) std::abort();
    return path;
  }();
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size && parts.size() <= 5; ++i) {
    if (data[i] == '\n')
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  if (parts.size() > 5) parts.pop_back();
  for (std::string& part : parts)
    if (!part.empty() && part[0] != '-' && part[0] != '/') part = picture;
  if (!parts[0].empty()) setenv("TAVLO", parts[0].c_str(), 1);
  std::vector<std::string> words;
  for (std::size_t i = 1; i < parts.size(); ++i)
    words.push_back(parts[i].empty() ? picture : parts[i]);
  fuzz::run(words);
  unsetenv("TAVLO");
  return 0;
}
