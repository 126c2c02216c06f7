/*
 * Carries one job from its input file to a JobResult: a PNG written to disk, or a JSON object of
 * facts. Both ways go through open_picture, which opens the input, reads the header and applies
 * the size limit before a row is decoded. A conversion then settles the output folder and looks
 * for an existing PNG before it asks the budget for memory, so a skipped picture never waits for
 * room. Failures come back as text in the result's line, while a failed allocation travels as an
 * exception to run_job.
 */
#include "convert/convert_job.h"

#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "convert/output_file.h"
#include "convert/picture_facts.h"
#include "convert/picture_png.h"
#include "tavlo/pic.h"

namespace convert {

namespace fs = std::filesystem;

namespace {

// The input's descriptor as the library's source, keeping the system's
// reason when a read fails.
struct Reader {
  Fd file;
  int error = 0;
};

// Zero, the end of the file, is passed on as it is. A read interrupted by a signal is tried again,
// and another failure leaves its errno in the reader, because the return value can only say that
// something failed.
long read_input(void* user, void* buffer, size_t size) {
  Reader& reader = *static_cast<Reader*>(user);
  for (;;) {
    const ssize_t done = read(reader.file.fd, buffer, size);
    if (done >= 0) return static_cast<long>(done);
    if (errno != EINTR) {
      reader.error = errno;
      return -1;
    }
  }
}

// An open picture with its header read.
struct OpenPicture {
  // The library is given a pointer to this reader, so an OpenPicture must stay where it is once
  // opened. Members go in reverse order, so ctx goes before the descriptor it reads from.
  Reader reader;
  Pic ctx;
  tavlo_pic_info info{};
};

// What a failed read or decode was, in words. rows and info: how far a
// decode came, for one that failed past the header.
std::string decode_error(int code, const Reader& reader, const tavlo_pic_info* info,
                         uint32_t rows) {
  // The system's reason comes first: a failed read also makes the library return a code, and that
  // code says less.
  if (reader.error != 0) return std::string("cannot read the file: ") + std::strerror(reader.error);
  // The library speaks of data; here it is a file, and how far it went.
  if (code == TAVLO_PIC_EREAD)
    return info ? "the file ends before the picture (ends at row " + std::to_string(rows) + " of " +
                      std::to_string(info->height) + ")"
                : "the file ends before the picture";
  return tavlo_pic_strerror(code);
}

bool open_picture(const Job& job, OpenPicture& picture, std::string& error) {
  if (!open_input(job, picture.reader.file.fd, error)) return false;
  picture.ctx.reset(tavlo_pic_new());
  if (!picture.ctx) throw std::bad_alloc();
  int e = tavlo_pic_set_read_fn(picture.ctx.get(), read_input, &picture.reader);
  if (e == 0) e = tavlo_pic_get_info(picture.ctx.get(), &picture.info);
  if (e != 0) {
    error = decode_error(e, picture.reader, nullptr, 0);
    return false;
  }
  return within_size_limit(picture.info.width, picture.info.height, error);
}

JobResult failed(const fs::path& file, const std::string& error) {
  return {Outcome::failed, file.string() + ": " + error};
}

// The colours a picture uses, counted a row at a time.
JobResult info(const Job& job) {
  if (!job.error.empty()) return {Outcome::failed, error_json(job.input.string(), job.error)};
  OpenPicture picture;
  std::string error;
  if (!open_picture(job, picture, error))
    return {Outcome::failed, error_json(job.input.string(), error)};
  std::vector<uint16_t> row(picture.info.width);
  // One bit for each 15-bit colour, 4 KiB in all however large the picture is.
  std::bitset<32768> seen;
  int e = tavlo_pic_decode_start(picture.ctx.get(), TAVLO_PIC_FMT_RGB555);
  uint32_t rows = 0;
  while (e == 0 && rows < picture.info.height) {
    e = tavlo_pic_decode_row(picture.ctx.get(), row.data(), row.size() * 2);
    if (e != 0) break;
    // Bit 15 is masked off to keep the index below 32768: 0x8001 counts as colour 1.
    for (const uint16_t colour : row) seen.set(colour & 0x7FFF);
    // Counted only once a row has decoded, so a failure in the sixth row reports 5.
    ++rows;
  }
  if (e != 0)
    return {Outcome::failed,
            error_json(job.input.string(), decode_error(e, picture.reader, &picture.info, rows))};
  return {Outcome::converted,
          info_json(job.input.string(), picture.info, static_cast<unsigned>(seen.count()))};
}

// Rounds up, so 1 byte shows as 1 and 1048577 bytes as 2.
std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

// Gives back what it took when it goes.
class Taken {
 public:
  Taken(MemoryBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {
    budget_.take(bytes_);
  }
  ~Taken() { budget_.give(bytes_); }
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;

 private:
  MemoryBudget& budget_;
  uint64_t bytes_;
};

JobResult convert(const Job& job, const ConvertOptions& options, MemoryBudget& budget) {
  if (!job.error.empty()) return failed(job.input, job.error);
  OpenPicture picture;
  std::string error;
  // The input first: a missing input fails even when its PNG is there.
  if (!open_picture(job, picture, error)) return failed(job.input, error);
  Fd folder;
  const bool in_place = job.output_below.empty();
  const std::string name = job.output_below.filename().string();
  if (!in_place) {
    if (!open_output_folder(job.output_root, job.output_below.parent_path(), folder, error))
      return failed(job.input, error);
    if (!options.force && output_exists(folder, name)) return {Outcome::skipped, {}};
  }

  const PictureSettings settings{options.thumbnail_size, options.aspect, options.partial,
                                 options.small};
  const PicturePlan plan = plan_picture(picture.info, settings);
  // This must come before the take: a request above the total could never fit, and the worker
  // would wait for ever.
  if (plan.memory > budget.total())
    return failed(job.input, std::to_string(picture.info.width) + " x " +
                                 std::to_string(picture.info.height) + " needs " +
                                 mebibytes(plan.memory) + " MiB, over the memory budget of " +
                                 mebibytes(budget.total()) + " MiB (--memory)");
  // Declared before the result, so the PNG's bytes are freed before their share goes back to the
  // budget, on every return below and when an exception passes.
  const Taken taken(budget, plan.memory);
  const PictureResult result =
      picture_png(picture.ctx.get(), picture.info, plan, settings, &picture.ctx);
  std::string decoding;
  if (result.decode_error != 0)
    decoding = decode_error(result.decode_error, picture.reader, &picture.info, result.rows);
  // A decode error with a PNG is a partial picture and goes on to be written; without one the job
  // ends here.
  if (result.png.empty()) return failed(job.input, decoding.empty() ? result.error : decoding);
  if (!(in_place ? write_in_place(job.output, result.png, error)
                 : write_by_rename(folder, name, job.output, result.png, error)))
    return failed(job.input, error);
  if (decoding.empty()) return {Outcome::converted, {}};
  // A partial picture: written, and named.
  return {options.partial_ok ? Outcome::converted : Outcome::failed,
          job.input.string() + ": " + decoding + ", the rest black in " + job.output.string()};
}

}  // namespace

JobResult run_job(const Job& job, const ConvertOptions& options, MemoryBudget& budget) {
  // A picture that runs out of memory fails by itself; the exception would otherwise leave the
  // worker's thread and end the program.
  try {
    return options.info ? info(job) : convert(job, options, budget);
  } catch (const std::bad_alloc&) {
    return failed(job.input, tavlo_pic_strerror(TAVLO_PIC_ENOMEM));
  }
}

}  // namespace convert
