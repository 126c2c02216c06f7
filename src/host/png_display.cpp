// The snapshot back end: headless like "none", and at every finished picture
// set it writes the screen to DIR/NAME.png, NAME being the set's first file.
//
// The back end takes no frame: at a set's end it copies the card's screen
// (its memory, DAC and mode: a fraction of a scan-out's time), and a writer
// thread of its own scans the copy out, compresses and writes it while the
// viewer draws the next set. The viewer waits only when the one before is
// still being written as the next set completes. A snapshot is written under
// a temporary name in the same folder and renamed when whole, so a failed
// write (an unwritable folder, a full disk) leaves nothing behind. The first
// failure is named on one line and ends the run with status 1: at the next
// set's end, or when the run ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "host/config.h"
#include "host/snapshot_png.h"
#include "platform/exit.h"
#include "platform/video.h"
#include "png/run_deflate.h"

namespace host {

namespace {

// "PICS\CAT.PIC" -> "CAT.png"; a name without an extension gets ".png" added.
std::string snapshot_name(const std::string& first_file) {
  std::string base = first_file.substr(first_file.find_last_of("/\\") + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  return base + ".png";
}

bool write_all(int fd, const PngBytes& bytes) {
  const uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t done = write(fd, next, left);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = EIO;  // a file that takes nothing would hold the loop forever
    if (done <= 0) return false;
    next += done;
    left -= static_cast<std::size_t>(done);
  }
  return true;
}

// The file at path holds bytes in full, or is as it was and error says why.
// Only a regular file is replaced, and no link is followed: the temporary is
// made anew (O_EXCL), so a name planted in the folder is never written
// through.
bool replace_file(const std::filesystem::path& path, const PngBytes& bytes, std::string& error) {
  struct stat facts {};
  if (lstat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // Hidden, and named after this process so two runs into one folder never
  // share one; a name taken by something else is passed over.
  std::filesystem::path temporary;
  int fd = -1;
  for (int n = 0; fd < 0 && n < 100; ++n) {
    temporary =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()) +
                              (n > 0 ? "." + std::to_string(n) : "") + ".tmp");
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool whole = write_all(fd, bytes);
  int failure = errno;
  if (close(fd) != 0 && whole) {
    whole = false;
    failure = errno;
  }
  if (whole && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (whole) failure = errno;
  unlink(temporary.c_str());
  error = std::strerror(failure);
  return false;
}

constexpr auto awake_wait = std::chrono::milliseconds(5);

class PngDisplay : public Display {
 public:
  explicit PngDisplay(std::filesystem::path directory)
      : directory_(std::move(directory)),
        headless_(make_none_display()),
        writer_([this] { write_snapshots(); }) {}
  ~PngDisplay() override { finish(); }
  Frames frames_taken() const override { return Frames::none; }

  void present(const platform::Frame&) override {}
  void show_text() override {}
  void screen_complete(platform::Frame&, const std::vector<std::string>& set_files) override {
    if (set_files.empty() || !platform::graphics_mode()) return;
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return !job_; });
    if (!failure_.empty()) {
      lock.unlock();
      report_failure();
      platform::dos_exit(1, failure_);
    }
    // The snapshot is named after the set's first file.
    job_ = directory_ / snapshot_name(set_files.front());
    platform::copy_screen(screen_);
    wanted_now_ = true;
    lock.unlock();
    wanted_.notify_one();  // a call to the kernel only if the writer sleeps
  }
  bool pump_keys(bool wait) override { return headless_->pump_keys(wait); }
  void restore() override { headless_->restore(); }

  bool finish() override {
    if (writer_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wanted_now_ = true;
      }
      wanted_.notify_one();
      writer_.join();  // after the snapshot in hand is written
    }
    if (failure_.empty() || failure_reported_) return failure_.empty();
    report_failure();
    return false;
  }

 private:
  void report_failure() {
    failure_reported_ = true;
    std::fflush(stdout);  // after what the run printed before
    std::fprintf(stderr, "tavlo: %s\n", failure_.c_str());
  }

  // The writer thread: one job at a time. The viewer leaves job_ and screen_
  // alone while a job is set, so the job is worked on outside the lock.
  void write_snapshots() {
    png::start_deflate_helpers();  // while the viewer draws the first set
    for (;;) {
      // A set takes milliseconds to draw: the writer waits about that long
      // awake before it sleeps, so that the viewer need not wake it, which
      // costs the viewer most on a virtual machine.
      for (const auto until = std::chrono::steady_clock::now() + awake_wait;
           !wanted_now_ && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
      std::unique_lock lock(mutex_);
      wanted_.wait(lock, [this] { return job_ || stopping_; });
      wanted_now_ = stopping_;  // the end, once asked for, stays wanted
      if (!job_) return;
      const std::filesystem::path& path = *job_;
      lock.unlock();
      std::string error;
      PngBytes png;
      bool written = false;
      try {
        written = encode_png(screen_, rows_, png, error) &&
                  replace_file(path, png, error);
      } catch (const std::bad_alloc&) {
        error = std::strerror(ENOMEM);
      }
      lock.lock();
      if (!written && failure_.empty()) failure_ = "cannot write '" + path.string() + "': " + error;
      job_.reset();
      lock.unlock();
      written_.notify_one();
    }
  }

  std::filesystem::path directory_;
  std::unique_ptr<Display> headless_;  // keys as for "none"
  std::mutex mutex_;
  std::condition_variable wanted_;            // a job or the end, for the writer
  std::condition_variable written_;           // the job done, for the viewer
  std::optional<std::filesystem::path> job_;  // the snapshot in hand: of screen_, to this file
  platform::Screen screen_;
  png::Rows rows_;  // the writer's
  bool stopping_ = false;
  std::atomic<bool> wanted_now_ = false;  // job_ or stopping_ set, read without the lock
  std::string failure_;                   // the first snapshot that could not be written
  bool failure_reported_ = false;
  std::thread writer_;  // last: started once everything above is there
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
