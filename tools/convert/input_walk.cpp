/*
 * Builds the whole list of jobs, with their output paths, before a picture is converted. The
 * Planner takes the inputs in the order given and walks folders through open descriptors; an entry
 * that cannot be opened becomes a job carrying its error, so the rest go on. With the list
 * complete, plan_jobs marks outputs that collide. open_input serves later, when a job runs, and
 * judges the file again because it may have changed since the walk.
 */
#include "convert/input_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "convert/output_file.h"

namespace convert {

namespace fs = std::filesystem;

namespace {

bool is_png_extension(const fs::path& name) {
  const std::string extension = name.extension().string();
  // The length is checked first, as the comparison reads as many characters of ".png" as the
  // extension has.
  return extension.size() == 4 &&
         std::equal(extension.begin(), extension.end(), ".png", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool starts_with_magic(int fd) {
  char magic[3] = {};
  // A file shorter than three bytes gives a short count and is passed over, as is one that cannot
  // be read.
  return pread(fd, magic, 3, 0) == 3 && std::memcmp(magic, "PIC", 3) == 0;
}

// The names in a folder, in byte order.
std::vector<std::string> folder_names(int folder, std::string& error) {
  std::vector<std::string> names;
  // A second descriptor for the same folder: closedir closes the one it was given, and the caller
  // still opens entries through its own.
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    error = std::strerror(errno);
    if (listing >= 0) close(listing);
    return names;
  }
  // readdir returns null both at the end and on failure, and only errno tells them apart. Names
  // read before a failure are still returned.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // A type the listing knows that can never be a picture or a folder is
    // not even opened: opening a device can have effects of its own.
    const bool other =
        entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG && entry->d_type != DT_DIR;
    if (name != "." && name != ".." && !other) names.emplace_back(name);
  }
  if (errno != 0) error = std::strerror(errno);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

struct Planner {
  const ConvertOptions& options;
  std::vector<Job> jobs;

  // For in/a/b.pic found under the folder in, "-o out" gives the root out and a/b.png below it;
  // without -o the root is in/a and b.png lies below it. With --info the output paths stay empty.
  void add(const fs::path& input, const fs::path& folder, const fs::path& below,
           const fs::path& name, std::string error = {}, bool walked = false) {
    Job job{input, {}, {}, {}, std::move(error), walked};
    if (options.info) {
    } else if (!options.output_file.empty()) {
      job.output = options.output_file;
    } else if (options.output_dir.empty()) {
      job.output_root = folder;
      job.output_below = png_name(name);
      job.output = folder / job.output_below;
    } else {
      job.output_root = options.output_dir;
      job.output_below = below / png_name(name);
      job.output = job.output_root / job.output_below;
    }
    jobs.push_back(std::move(job));
  }

  // below: the folders between the folder given and this one.
  void walk(int fd, const fs::path& folder, const fs::path& below) {
    std::string error;
    for (const std::string& name : folder_names(fd, error)) {
      const Fd entry(openat(fd, name.c_str(), read_flags | O_NOFOLLOW));
      struct stat facts {};
      if (entry.fd < 0) {
        // A link (ELOOP) is passed over; anything else that cannot be
        // opened is named, since it may be a picture.
        if (errno != ELOOP) add(folder / name, folder, below, name, std::strerror(errno), true);
      } else if (fstat(entry.fd, &facts) != 0) {
        add(folder / name, folder, below, name, std::strerror(errno), true);
      } else if (S_ISDIR(facts.st_mode)) {
        // Each level keeps its descriptor open while those below are walked. Links are not
        // followed, so none can lead the walk back up.
        walk(entry.fd, folder / name, below / name);
      } else if (S_ISREG(facts.st_mode) && starts_with_magic(entry.fd)) {
        add(folder / name, folder, below, name, {}, true);
      }
    }
    // A folder that could not be listed, or only in part, becomes a failed job after the entries
    // that were found.
    if (!error.empty()) add(folder, folder, below, {}, error);
  }
};

}  // namespace

fs::path png_name(const fs::path& file_name) {
  fs::path name = file_name;
  // shot.png becomes shot.png.png, as replacing the extension would name the input itself.
  if (is_png_extension(name)) return name += ".png";
  return name.replace_extension(".png");
}

// On true the caller owns fd and must close it; on false it is -1.
bool open_input(const Job& job, int& fd, std::string& error) {
  fd = open(job.input.c_str(), read_flags | (job.walked ? O_NOFOLLOW : 0));
  struct stat facts {};
  if (fd < 0 || fstat(fd, &facts) != 0) {
    error = errno == ELOOP && job.walked ? "a symbolic link, not followed" : std::strerror(errno);
  } else if (!S_ISREG(facts.st_mode)) {
    error = S_ISDIR(facts.st_mode) ? "is a folder" : "not a regular file";
  } else {
    return true;
  }
  if (fd >= 0) close(fd);
  fd = -1;
  return false;
}

std::vector<Job> plan_jobs(const ConvertOptions& options) {
  Planner planner{options, {}};
  for (const std::string& given : options.inputs) {
    const fs::path input(given);
    // Opens folders only. A missing or unreadable input also lands in the else branch, and its job
    // fails when it is opened.
    const Fd folder(open(input.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0) {
      if (!options.output_file.empty())
        throw UsageError("-O takes a file, not the folder " + given);
      planner.walk(folder.fd, input, {});
    } else {
      planner.add(input, input.parent_path(), {}, input.filename());
    }
  }
  // Two inputs may come to one PNG (a.pic and a.PIC, or files of the same
  // name from two folders under -o): the later one is not converted.
  std::map<fs::path, fs::path> claimed;
  // The first job to claim a path keeps it. Jobs that already failed claim nothing, so they do not
  // block another. Paths are compared as normalised text, so out/./a.png and out/a.png are the
  // same.
  for (Job& job : planner.jobs) {
    if (job.output.empty() || !job.error.empty()) continue;
    // An output that does not exist yet is the usual case, and equivalent then returns false.
    std::error_code ignored;
    if (fs::equivalent(job.input, job.output, ignored))
      job.error = "the output " + job.output.string() + " is the input itself";
    else if (const auto [it, fresh] = claimed.emplace(job.output.lexically_normal(), job.input);
             !fresh)
      job.error = "the output " + job.output.string() + " is also that of " + it->second.string();
  }
  return planner.jobs;
}

}  // namespace convert
