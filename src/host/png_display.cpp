// The snapshot back end: headless like "none", and at every finished picture
// set it writes the screen to DIR/NAME.png, NAME being the set's first file.
#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/config.h"

namespace host {

namespace {

// "PICS\CAT.PIC" -> "CAT.png"; a name without an extension gets ".png" added.
std::string snapshot_name(const std::string& first_file) {
  std::string base = first_file.substr(first_file.find_last_of("/\\") + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  return base + ".png";
}

bool write_png(const std::string& path, const platform::Frame& frame, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(frame.width);
  ihdr.height = static_cast<uint32_t>(frame.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int status = ctx ? spng_set_png_file(ctx, file) : SPNG_EMEM;
  if (status == 0) status = spng_set_ihdr(ctx, &ihdr);
  // Frames are packed rows (pitch = width x 3), which is what the encoder takes.
  if (status == 0)
    status = spng_encode_image(ctx, frame.rgb.data(), frame.rgb.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
  spng_ctx_free(ctx);
  const bool closed = std::fclose(file) == 0;
  if (status != 0) {
    error = spng_strerror(status);
    return false;
  }
  if (!closed) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

class PngDisplay : public Display {
 public:
  explicit PngDisplay(std::filesystem::path directory)
      : directory_(std::move(directory)), headless_(make_none_display()) {}
  Frames frames_taken() const override { return Frames::screen_complete; }
  void present(const platform::Frame&) override {}
  void show_text() override {}
  void screen_complete(const platform::Frame& frame,
                       const std::vector<std::string>& set_files) override {
    if (frame.width <= 0 || frame.height <= 0 || frame.pitch != frame.width * 3) return;
    if (set_files.empty()) return;
    // The snapshot is named after the set's first file.
    const std::string path = (directory_ / snapshot_name(set_files.front())).string();
    std::string error;
    if (!write_png(path, frame, error))
      std::fprintf(stderr, "tavlo: cannot write '%s': %s\n", path.c_str(), error.c_str());
  }
  bool pump_keys(bool wait) override { return headless_->pump_keys(wait); }
  void restore() override { headless_->restore(); }

 private:
  std::filesystem::path directory_;
  std::unique_ptr<Display> headless_;  // keys as for "none"
};

}  // namespace

std::unique_ptr<Display> make_png_display(const std::string& directory, std::string& error) {
  std::error_code failure;
  std::filesystem::create_directories(directory, failure);
  if (!failure && !std::filesystem::is_directory(directory, failure))
    failure = std::make_error_code(std::errc::not_a_directory);
  if (failure) {
    error = "png:" + directory + ": cannot create the directory (" + failure.message() + ")";
    return nullptr;
  }
  return std::make_unique<PngDisplay>(directory);
}

}  // namespace host
