#include "convert/png_writer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace convert {

namespace {

// The mode a file made by open() would have: mkstemp makes its file private.
mode_t file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The temporary files being written, one slot each, for the signal handler.
constexpr std::size_t temporary_slots = 1024;
std::atomic<const char*> temporaries[temporary_slots];

void remove_temporaries(int signal_number) {
  for (auto& slot : temporaries)
    if (const char* name = slot.load()) unlink(name);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Holds a temporary's name in a slot while it is written.
class TemporaryName {
 public:
  explicit TemporaryName(const char* name) {
    for (auto& slot : temporaries) {
      const char* empty = nullptr;
      if (slot.compare_exchange_strong(empty, name)) {
        slot_ = &slot;
        return;
      }
    }
  }
  ~TemporaryName() {
    if (slot_) slot_->store(nullptr);
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

 private:
  std::atomic<const char*>* slot_ = nullptr;
};

// The PNG's bytes written to file; an error message when it cannot be encoded.
std::string encode(std::FILE* file, const RgbImage& image, const PngFacts& facts) {
  png::Image picture;
  picture.width = static_cast<uint32_t>(image.width);
  picture.height = static_cast<uint32_t>(image.height);
  if (image.indices.empty()) {
    picture.rgb = image.rgb.data();
  } else {
    picture.indices = image.indices.data();
    picture.palette = image.palette.data();
    picture.palette_size = static_cast<unsigned>(image.palette.size() / 3);
  }
  if (facts.five_bit) picture.significant_bits = 5;
  // Pixels per unit on each axis: a pixel twice as wide has half as many.
  picture.pixels_per_unit_x = facts.aspect_y;
  picture.pixels_per_unit_y = facts.aspect_x;
  picture.texts = facts.texts;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!png::encode(picture, facts.compression, bytes, error))
    return "cannot write the PNG: " + error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    return std::string("cannot write the PNG: ") + std::strerror(errno);
  return {};
}

}  // namespace

void remove_temporaries_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal_number, remove_temporaries);
}

bool write_png_file(const std::filesystem::path& path, const RgbImage& image, const PngFacts& facts,
                    std::string& error) {
  // Hidden, beside the PNG, so the rename stays within one file system.
  std::string temporary =
      (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write in " + path.parent_path().string() + ": " + std::strerror(errno);
    return false;
  }
  const TemporaryName held(temporary.c_str());
  fchmod(fd, file_mode());
  std::FILE* file = fdopen(fd, "wb");
  error = file ? encode(file, image, facts) : "cannot write the PNG: out of memory";
  const bool closed = file ? std::fclose(file) == 0 : close(fd) == 0;
  if (error.empty() && !closed)
    error = std::string("cannot write the PNG: ") + std::strerror(errno);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  if (!error.empty()) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace convert
