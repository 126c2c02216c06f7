#include "convert/png_writer.h"

#include <spng.h>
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

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

int encode(std::FILE* file, const RgbImage& image, const PngFacts& facts) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return SPNG_EMEM;
  if (int e = spng_set_png_file(ctx.get(), file)) return e;
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr)) return e;
  if (facts.five_bit) {
    spng_sbit sbit{};
    sbit.red_bits = sbit.green_bits = sbit.blue_bits = 5;
    if (int e = spng_set_sbit(ctx.get(), &sbit)) return e;
  }
  // Pixels per unit on each axis: a pixel twice as wide has half as many.
  spng_phys phys{facts.aspect_y, facts.aspect_x, 0};
  if (int e = spng_set_phys(ctx.get(), &phys)) return e;
  std::vector<spng_text> texts(facts.texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& [keyword, text] = facts.texts[i];
    std::strncpy(texts[i].keyword, keyword.c_str(), sizeof texts[i].keyword - 1);
    texts[i].type = SPNG_ITXT;
    texts[i].length = text.size();
    texts[i].text = const_cast<char*>(text.c_str());  // read only
    texts[i].language_tag = const_cast<char*>("");
    texts[i].translated_keyword = const_cast<char*>("");
  }
  if (!texts.empty())
    if (int e = spng_set_text(ctx.get(), texts.data(), static_cast<uint32_t>(texts.size())))
      return e;
  return spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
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
  int e = file ? encode(file, image, facts) : SPNG_EMEM;
  const bool closed = file ? std::fclose(file) == 0 : close(fd) == 0;
  if (e == 0 && !closed) e = SPNG_IO_ERROR;
  if (e == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  if (e != 0) {
    error = std::string("cannot write the PNG: ") + spng_strerror(e);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace convert
