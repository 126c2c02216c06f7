#include "convert/input_walk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

namespace convert {

namespace fs = std::filesystem;

namespace {

bool is_png_extension(const fs::path& name) {
  const std::string extension = name.extension().string();
  return extension.size() == 4 &&
         std::equal(extension.begin(), extension.end(), ".png", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Whether the file begins with the magic bytes; an error when it cannot be read.
bool starts_with_magic(const fs::path& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  char magic[3] = {};
  const bool pic = std::fread(magic, 1, 3, file) == 3 && std::memcmp(magic, "PIC", 3) == 0;
  std::fclose(file);
  return pic;
}

struct Planner {
  const ConvertOptions& options;
  std::vector<Job> jobs;

  void add(const fs::path& input, const fs::path& output, std::string error = {}) {
    jobs.push_back({input, options.info ? fs::path() : output, std::move(error)});
  }

  // below: the folders between the folder given and this one.
  void walk(const fs::path& folder, const fs::path& below) {
    std::error_code failure;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
      entries.push_back(*it);
    if (failure) {
      add(folder, {}, failure.message());
      return;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry& entry : entries) {
      const fs::path name = entry.path().filename();
      std::error_code ignored;
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        walk(entry.path(), below / name);
        continue;
      }
      // Regular files, links to them, and links to nothing (named as failing):
      // never a folder behind a link, a device or a pipe.
      const fs::file_type type = entry.status(ignored).type();
      if (type != fs::file_type::regular && type != fs::file_type::not_found) continue;
      std::string error;
      if (starts_with_magic(entry.path(), error) || !error.empty())
        add(entry.path(), place(entry.path().parent_path(), below, name), error);
    }
  }

  fs::path place(const fs::path& folder, const fs::path& below, const fs::path& name) const {
    if (options.output_dir.empty()) return folder / png_name(name);
    return fs::path(options.output_dir) / below / png_name(name);
  }
};

}  // namespace

fs::path png_name(const fs::path& file_name) {
  fs::path name = file_name;
  if (is_png_extension(name)) return name += ".png";
  return name.replace_extension(".png");
}

std::vector<Job> plan_jobs(const ConvertOptions& options) {
  Planner planner{options, {}};
  for (const std::string& given : options.inputs) {
    const fs::path input(given);
    std::error_code ignored;
    if (fs::is_directory(input, ignored)) {
      if (!options.output_file.empty())
        throw UsageError("-O takes a file, not the folder " + given);
      planner.walk(input, {});
    } else if (!options.output_file.empty()) {
      planner.add(input, options.output_file);
    } else {
      planner.add(input, planner.place(input.parent_path(), {}, input.filename()));
    }
  }
  // Two inputs may come to one PNG (a.pic and a.PIC, or files of the same
  // name from two folders under -o): the later one is not converted.
  std::map<fs::path, fs::path> claimed;
  for (Job& job : planner.jobs) {
    if (job.output.empty() || !job.error.empty()) continue;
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
