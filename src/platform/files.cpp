// DOS files and the directory search over the host file system.
//
// DOS find first / find next walks the directory entries as they lie on the
// disk; a host directory has no such order, so the matches are collected at
// find first and handed out sorted by name (ignoring case, ties in byte
// order), which makes every run repeatable.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace platform {

namespace {

constexpr uint8_t attribute_hidden = 0x02;
constexpr uint8_t attribute_directory = 0x10;
constexpr uint8_t attribute_archive = 0x20;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Iterative match with one star remembered: linear in practice, never
  // exponential on hostile patterns.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As on DOS, a name without an extension matches a pattern ending in ".*".
bool name_matches(std::string_view pattern, std::string_view name) {
  if (wildcard_match(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         wildcard_match(pattern.substr(0, pattern.size() - 2), name);
}

bool name_less(const std::string& a, const std::string& b) {
  const auto folded = [](const std::string& s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
  };
  const std::string fa = folded(a), fb = folded(b);
  return fa != fb ? fa < fb : a < b;
}

// Where the directory part of a DOS name ends: after its last "/", "\" or ":".
// The host folder that a DOS name's directory part names, ending in "/"
// (empty for none): "\" is read as "/", and a part ended by ":" ("B:NAME")
// is the folder "B:".
std::string host_directory(const std::string& name) {
  std::string directory = name.substr(0, directory_part_length(name));
  std::replace(directory.begin(), directory.end(), '\\', '/');
  if (!directory.empty() && directory.back() == ':') directory += '/';
  return directory;
}

std::string host_path(const std::string& name) {
  return host_directory(name) + name.substr(directory_part_length(name));
}

bool fill_next(FindRecord& record) {
  while (record.next < record.matches.size()) {
    const std::string& found = record.matches[record.next++];
    struct stat info {};
    if (stat((record.directory + found).c_str(), &info) != 0) continue;  // removed meanwhile
    record.attribute = S_ISDIR(info.st_mode) ? attribute_directory : attribute_archive;
    record.size =
        static_cast<uint32_t>(std::min<off_t>(info.st_size, std::numeric_limits<uint32_t>::max()));
    record.name = found;
    return true;
  }
  return false;
}

struct OpenFile {
  bool in_use = false;
  int fd = -1;  // a host file, or -1 for a memory file
  std::span<const uint8_t> bytes;
  std::size_t position = 0;
};

std::vector<OpenFile> open_files;
constexpr FileHandle first_handle = 5;  // 0 to 4 are the standard DOS handles

FileHandle add_open_file(const OpenFile& file) {
  auto slot = std::find_if(open_files.begin(), open_files.end(),
                           [](const OpenFile& f) { return !f.in_use; });
  if (slot == open_files.end()) slot = open_files.insert(open_files.end(), OpenFile{});
  *slot = file;
  slot->in_use = true;
  return first_handle + static_cast<FileHandle>(slot - open_files.begin());
}

OpenFile* find_open_file(FileHandle handle) {
  if (handle < first_handle) return nullptr;
  const auto index = static_cast<std::size_t>(handle - first_handle);
  if (index >= open_files.size() || !open_files[index].in_use) return nullptr;
  return &open_files[index];
}

}  // namespace

std::size_t directory_part_length(const std::string& name) {
  const std::size_t last = name.find_last_of("/\\:");
  return last == std::string::npos ? 0 : last + 1;
}

bool names_host_path(const std::string& name) {
  const std::string directory = host_directory(name);
  if (directory.size() <= 1) return false;
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int dos_find_first(const std::string& pattern, uint8_t mask, FindRecord& record) {
  record = FindRecord{};
  const std::string name_pattern = pattern.substr(directory_part_length(pattern));
  const std::string directory = host_directory(pattern);
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return dos_file_not_found;
  std::vector<std::string> names;
  const bool wants_directories = (mask & attribute_directory) != 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !(mask & attribute_hidden)) continue;
    // "\" and ":" end a directory part, so a DOS name cannot hold them: such
    // a host file could be found but never opened by its name.
    if (name.find_first_of("\\:") != std::string::npos) continue;
    if (!name_matches(name_pattern, name)) continue;
    struct stat info {};
    const std::string path = directory + name;
    if (stat(path.c_str(), &info) != 0) continue;  // a dangling link
    if (S_ISREG(info.st_mode) || (S_ISDIR(info.st_mode) && wants_directories))
      names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), name_less);
  record.directory = directory;
  record.matches = std::move(names);
  return fill_next(record) ? 0 : dos_file_not_found;
}

int dos_find_next(FindRecord& record) { return fill_next(record) ? 0 : dos_no_more_files; }

FileHandle dos_open_read(const std::string& name) {
  // Non-blocking, so that a FIFO put in a picture's place cannot hang the open.
  const int fd = open(host_path(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return no_file;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return no_file;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenFile file;
  file.fd = fd;
  return add_open_file(file);
}

long dos_read(FileHandle handle, uint8_t* buffer, std::size_t count) {
  OpenFile* file = find_open_file(handle);
  if (!file) return -1;
  if (file->fd < 0) {
    const std::size_t n = std::min(count, file->bytes.size() - file->position);
    if (n) std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<long>(n);
  }
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = read(file->fd, buffer + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return total ? static_cast<long>(total) : -1;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

void dos_close(FileHandle handle) {
  OpenFile* file = find_open_file(handle);
  if (!file) return;
  if (file->fd >= 0) close(file->fd);
  *file = OpenFile{};
}

FileHandle open_memory_file(std::span<const uint8_t> bytes) {
  OpenFile file;
  file.bytes = bytes;
  return add_open_file(file);
}

}  // namespace platform
