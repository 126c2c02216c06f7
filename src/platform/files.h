// DOS files and the directory search, over the host file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The per-search record (the DOS disk transfer area of find first / next).
struct FindRecord {
  // The state DOS keeps between searches: the host directory searched and
  // the names matched in it, in the order they are handed out.
  std::string directory;
  std::vector<std::string> matches;
  std::size_t next = 0;
  uint8_t attribute = 0;
  uint32_t size = 0;
  std::string name;  // the file name found, without directory
};

constexpr int dos_no_more_files = 18;
constexpr int dos_file_not_found = 2;

// Find first (4Eh) and find next (4Fh): 0 on success, else a DOS error code.
// "/", "\" and ":" end a directory part; "*" and "?" match without regard to
// case. Mask 0 finds regular files only (no directories, hidden files or
// devices). Matches come in name order, compared without regard to case.
int dos_find_first(const std::string& pattern, uint8_t mask, FindRecord& record);
int dos_find_next(FindRecord& record);

// Files opened read-only as raw bytes; "\" is read as "/".
using FileHandle = int;
constexpr FileHandle no_file = -1;
FileHandle dos_open_read(const std::string& name);
// Bytes read (0 at the end of the file), or -1 when the read fails.
long dos_read(FileHandle handle, uint8_t* buffer, std::size_t count);
void dos_close(FileHandle handle);

// The length of a name's directory part: up to and including its last "/",
// "\" or ":" (0 when it has none). The search looks in that folder.
std::size_t directory_part_length(const std::string& name);

// True when the directory part of a name (up to its last "/", "\" or ":")
// is more than a leading "/" and names an existing host directory: such a
// word is a host path, though it begins with the DOS option character.
bool names_host_path(const std::string& name);

// A file held in memory, for tests and fuzzing; the bytes must outlive it.
FileHandle open_memory_file(std::span<const uint8_t> bytes);

}  // namespace platform
