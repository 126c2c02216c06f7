#include "convert/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace convert {

namespace fs = std::filesystem;

namespace {

// Temporaries are ".tavlo-convert-PID-N.tmp": short, so any PNG name that
// fits a folder has a temporary that fits too, and with the process id, so a
// later run can tell those of a process that is gone.
constexpr std::string_view temporary_prefix = ".tavlo-convert-";
constexpr std::string_view temporary_suffix = ".tmp";

std::string temporary_name(pid_t pid, unsigned long n) {
  return std::string(temporary_prefix) + std::to_string(pid) + "-" + std::to_string(n) +
         std::string(temporary_suffix);
}

// The process whose temporary this is, or 0 for a name of another kind.
pid_t temporary_owner(std::string_view name) {
  if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix)) return 0;
  name.remove_prefix(temporary_prefix.size());
  name.remove_suffix(temporary_suffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dash) continue;
    if (name[i] < '0' || name[i] > '9' || (i < dash && pid > 99999999)) return 0;
    if (i < dash) pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// What is being written, for the signal thread to take away. Files are
// made and renamed while holding the lock, so once a signal has taken it no
// worker makes or renames anything.
struct InFlight {
  int folder;
  std::string name;
  int fd;
  bool truncate;  // a file that was there before: emptied rather than removed
};
std::mutex in_flight_lock;
std::list<InFlight> in_flight;
std::set<std::pair<dev_t, ino_t>> cleaned_folders;  // under in_flight_lock

void remove_leftovers(int folder) {
  struct stat facts {};
  if (fstat(folder, &facts) != 0) return;
  {
    const std::lock_guard hold(in_flight_lock);
    if (!cleaned_folders.emplace(facts.st_dev, facts.st_ino).second) return;
  }
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = temporary_owner(entry->d_name);
    if (owner != 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH)
      unlinkat(folder, entry->d_name, 0);
  }
  closedir(dir);
}

[[noreturn]] void end_by_signal(const sigset_t& signals) {
  int signal_number = SIGTERM;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  in_flight_lock.lock();  // held until the end: nothing more is made or renamed
  for (const InFlight& file : in_flight) {
    if (file.truncate)
      (void)ftruncate(file.fd, 0);
    else
      unlinkat(file.folder, file.name.c_str(), 0);
  }
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached: the signal ends the process
}

// A file in the list while it is written; made and dropped with the lock held.
class Registered {
 public:
  explicit Registered(InFlight file) : it_(in_flight.insert(in_flight.end(), std::move(file))) {}
  ~Registered() { in_flight.erase(it_); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  std::list<InFlight>::iterator it_;
};

bool is_link(int folder, const char* name) {
  struct stat facts {};
  return fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode);
}

// Why a name cannot be written to, in words.
std::string not_writable(int folder, const char* name, int error) {
  struct stat facts {};
  if (fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(facts.st_mode))
    return S_ISLNK(facts.st_mode) ? "a symbolic link, not followed" : "not a regular file";
  return std::strerror(error);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd >= 0) close(fd);
}

bool open_output_folder(const fs::path& root, const fs::path& below, Fd& folder,
                        std::string& error) {
  const fs::path top = root.empty() ? fs::path(".") : root;
  std::error_code failure;
  fs::create_directories(top, failure);
  Fd current(failure ? -1 : open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) {
    error = "cannot make the folder " + top.string() + ": " +
            (failure ? failure.message() : std::strerror(errno));
    return false;
  }
  fs::path shown = top;
  for (const fs::path& part : below) {
    shown /= part;
    const char* name = part.c_str();
    int next = openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && (mkdirat(current.fd, name, 0777) == 0 || errno == EEXIST))
      next = openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int cause = errno;
      error = "cannot write in " + shown.string() + ": " +
              (is_link(current.fd, name) ? "a symbolic link, not followed" : std::strerror(cause));
      return false;
    }
    current = Fd(next);
  }
  remove_leftovers(current.fd);
  folder = std::move(current);
  return true;
}

bool output_exists(const Fd& folder, const std::string& name) {
  struct stat facts {};
  return fstatat(folder.fd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  const uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t done = write(fd, next, left);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = EIO;  // a file that takes nothing would hold the loop for ever
    if (done <= 0) return false;
    next += done;
    left -= static_cast<std::size_t>(done);
  }
  return true;
}

bool write_by_rename(const Fd& folder, const std::string& name, const fs::path& shown,
                     const std::vector<uint8_t>& bytes, std::string& error) {
  static std::atomic<unsigned long> count{0};
  std::unique_lock hold(in_flight_lock);
  std::string temporary;
  Fd file;
  do {
    temporary = temporary_name(getpid(), count++);
    file = Fd(openat(folder.fd, temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  } while (file.fd < 0 && errno == EEXIST);
  if (file.fd < 0) {
    error = "cannot write in " + shown.parent_path().string() + ": " + std::strerror(errno);
    return false;
  }
  const Registered registered({folder.fd, temporary, file.fd, false});
  hold.unlock();

  bool whole = write_all(file.fd, bytes);
  int cause = errno;
  if (close(std::exchange(file.fd, -1)) != 0 && whole) {
    whole = false;
    cause = errno;
  }
  hold.lock();  // to the end: registered goes with the lock held
  if (whole) {
    struct stat facts {};
    if (fstatat(folder.fd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(facts.st_mode)) {
      unlinkat(folder.fd, temporary.c_str(), 0);
      error = shown.string() + " is " + not_writable(folder.fd, name.c_str(), 0) + ": not replaced";
      return false;
    }
    if (renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) == 0) return true;
    cause = errno;
  }
  unlinkat(folder.fd, temporary.c_str(), 0);
  error = "cannot write " + shown.string() + ": " + std::strerror(cause);
  return false;
}

bool write_in_place(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  Fd folder;
  if (!open_output_folder(path.parent_path(), {}, folder, error)) return false;
  const std::string name = path.filename().string();
  std::unique_lock hold(in_flight_lock);
  // O_NONBLOCK: a FIFO there must not hold the run.
  constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool made = false;
  Fd file(openat(folder.fd, name.c_str(), flags));
  if (file.fd < 0 && errno == ENOENT) {
    file = Fd(openat(folder.fd, name.c_str(), flags | O_CREAT | O_EXCL, 0666));
    made = file.fd >= 0;
  }
  const int cause = errno;
  struct stat facts {};
  const bool opened = file.fd >= 0 && fstat(file.fd, &facts) == 0;
  if (!opened || !S_ISREG(facts.st_mode)) {
    error =
        "cannot write " + path.string() + ": " +
        (opened ? std::string("not a regular file") : not_writable(folder.fd, name.c_str(), cause));
    return false;
  }
  const Registered registered({folder.fd, name, file.fd, !made});
  hold.unlock();

  bool whole = write_all(file.fd, bytes) && ftruncate(file.fd, off_t(bytes.size())) == 0;
  int failure = errno;
  // Nothing partial is left: a file that was there is emptied, one made here goes.
  if (!whole && !made) (void)ftruncate(file.fd, 0);
  if (close(std::exchange(file.fd, -1)) != 0 && whole) {
    whole = false;
    failure = errno;
  }
  hold.lock();  // to the end: registered goes with the lock held
  if (whole) return true;
  if (made) unlinkat(folder.fd, name.c_str(), 0);
  error = "cannot write " + path.string() + ": " + std::strerror(failure);
  return false;
}

void end_cleanly_on_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal_number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] { end_by_signal(signals); }).detach();
}

}  // namespace convert
