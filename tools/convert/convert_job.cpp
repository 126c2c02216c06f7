#include "convert/convert_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "convert/picture_facts.h"
#include "convert/png_writer.h"
#include "convert/resample.h"
#include "tavlo/pic.h"

namespace convert {

namespace fs = std::filesystem;

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct PicFree {
  void operator()(tavlo_pic* ctx) const { tavlo_pic_free(ctx); }
};

// An open picture with its header read.
struct OpenPicture {
  std::unique_ptr<std::FILE, FileClose> file;
  std::unique_ptr<tavlo_pic, PicFree> ctx;
  tavlo_pic_info info{};
};

// Never blocks on a pipe or a device given by name: only regular files are read.
bool open_picture(const fs::path& path, OpenPicture& picture, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat facts {};
  if (fd < 0 || fstat(fd, &facts) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(facts.st_mode)) {
    close(fd);
    error = S_ISDIR(facts.st_mode) ? "is a folder" : "not a regular file";
    return false;
  }
  picture.file.reset(fdopen(fd, "rb"));
  picture.ctx.reset(tavlo_pic_new());
  if (!picture.file || !picture.ctx) {
    if (!picture.file) close(fd);
    error = "out of memory";
    return false;
  }
  int e = tavlo_pic_set_limits(picture.ctx.get(), 0, 0, max_pixels);
  if (e == 0) e = tavlo_pic_set_file(picture.ctx.get(), picture.file.get());
  if (e == 0) e = tavlo_pic_get_info(picture.ctx.get(), &picture.info);
  if (e != 0) error = tavlo_pic_strerror(e);
  return e == 0;
}

bool decode(OpenPicture& picture, int format, std::vector<uint8_t>& out, std::string& error) {
  std::size_t size = 0;
  int e = tavlo_pic_decoded_size(picture.ctx.get(), format, &size);
  if (e == 0) {
    out.resize(size);
    e = tavlo_pic_decode(picture.ctx.get(), out.data(), out.size(), format);
  }
  if (e != 0) error = tavlo_pic_strerror(e);
  return e == 0;
}

unsigned count_colours(const std::vector<uint8_t>& rgb555) {
  std::bitset<32768> seen;
  for (std::size_t i = 0; i + 1 < rgb555.size(); i += 2) {
    uint16_t colour;
    std::memcpy(&colour, &rgb555[i], 2);
    seen.set(colour & 0x7FFF);
  }
  return static_cast<unsigned>(seen.count());
}

// The palette's 15-bit colours (green 14-10, red 9-5, blue 4-0) as RGB
// triples, each channel widened to 8 bits as the library widens it in RGB8.
std::vector<uint8_t> palette_rgb(const tavlo_pic_info& info) {
  const auto widen = [](unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  std::vector<uint8_t> rgb;
  for (unsigned i = 0; i < info.palette_size; ++i) {
    const unsigned c = info.palette[i];
    rgb.insert(rgb.end(), {widen(c >> 5 & 31), widen(c >> 10 & 31), widen(c & 31)});
  }
  return rgb;
}

JobResult failed(const fs::path& file, const std::string& error) {
  return {Outcome::failed, file.string() + ": " + error};
}

JobResult info(const Job& job) {
  OpenPicture picture;
  std::vector<uint8_t> pixels;
  std::string error;
  if (!open_picture(job.input, picture, error) ||
      !decode(picture, TAVLO_PIC_FMT_RGB555, pixels, error))
    return {Outcome::failed, error_json(job.input.string(), error)};
  return {Outcome::converted, info_json(job.input.string(), picture.info, count_colours(pixels))};
}

}  // namespace

JobResult run_job(const Job& job, const ConvertOptions& options) {
  if (options.info) {
    if (!job.error.empty()) return {Outcome::failed, error_json(job.input.string(), job.error)};
    return info(job);
  }
  if (!job.error.empty()) return failed(job.input, job.error);
  std::error_code failure;
  if (!options.force && fs::exists(fs::symlink_status(job.output, failure)))
    return {Outcome::skipped, {}};

  OpenPicture picture;
  RgbImage image;
  std::string error;
  if (!open_picture(job.input, picture, error)) return failed(job.input, error);
  image.width = picture.info.width;
  image.height = picture.info.height;

  PngFacts facts;
  if (options.small) facts.compression = png::small_settings;
  const PixelAspect aspect{picture.info.aspect_x, picture.info.aspect_y};
  facts.aspect_x = aspect.x;
  facts.aspect_y = aspect.y;
  facts.five_bit = true;
  // A thumbnail shows the picture as it looks, so it too has square pixels.
  const bool square = options.aspect || options.thumbnail_size != 0;
  const Size size = square ? square_size({image.width, image.height}, aspect.x, aspect.y,
                                         static_cast<std::size_t>(options.thumbnail_size))
                           : Size{image.width, image.height};
  const bool resampled = size != Size{image.width, image.height};
  // A palette picture kept at its size is written with its own palette.
  const bool indexed = picture.info.palette_size > 0 && !resampled;
  if (!decode(picture, indexed ? TAVLO_PIC_FMT_INDEX8 : TAVLO_PIC_FMT_RGB8,
              indexed ? image.indices : image.rgb, error))
    return failed(job.input, error);
  if (indexed) image.palette = palette_rgb(picture.info);
  if (resampled) {
    image = resample(image, size);
    facts.five_bit = false;  // averages are no longer widened 5-bit values
  }
  if (square) facts.aspect_x = facts.aspect_y = 1;
  const std::string_view comment(reinterpret_cast<const char*>(picture.info.comment),
                                 picture.info.comment_length);
  const std::string_view message(picture.info.message, picture.info.message_length);
  if (!comment.empty()) facts.texts.emplace_back("Comment", picture_text_utf8(comment));
  if (!message.empty()) facts.texts.emplace_back("Description", picture_text_utf8(message));

  if (const fs::path folder = job.output.parent_path(); !folder.empty()) {
    fs::create_directories(folder, failure);
    if (failure)
      return failed(job.input,
                    "cannot make the folder " + folder.string() + ": " + failure.message());
  }
  if (!write_png_file(job.output, image, facts, error)) return failed(job.input, error);
  return {Outcome::converted, {}};
}

}  // namespace convert
