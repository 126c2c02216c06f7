// Writing the PNGs where they belong and nowhere else, whole or not at all.
//
// Below the folder the user named, every folder and file is made and opened
// relative to its folder's descriptor without following a link. A PNG of a
// batch is written under a temporary name in its folder, then renamed over
// the PNG's name (only ever over a regular file); -O writes the named file
// itself. SIGINT, SIGTERM and SIGHUP stop new writes, remove the temporaries
// in flight and end the process with the signal; temporaries that a process
// killed outright left behind are removed by the next run that writes in
// their folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace convert {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int given) : fd(given) {}
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();
};

// Makes the folder root (as a path the user gave: links followed), then the
// folders of below in it (no link followed), and opens the last. The
// folder's leftover temporaries are removed the first time a run opens it.
// False with the reason.
bool open_output_folder(const std::filesystem::path& root, const std::filesystem::path& below,
                        Fd& folder, std::string& error);

// Whether anything is there under the name, a link included.
bool output_exists(const Fd& folder, const std::string& name);

// Writes bytes under a temporary name in folder, then renames it to name.
// shown: the PNG's path for messages. False with the reason.
bool write_by_rename(const Fd& folder, const std::string& name, const std::filesystem::path& shown,
                     const std::vector<uint8_t>& bytes, std::string& error);

// Writes bytes into the file at path: over a regular file there (its
// descriptor stays the same, so a program holding it open reads them), or a
// new one; anything else there is an error.
bool write_in_place(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                    std::string& error);

// Every byte, or false with errno set.
bool write_all(int fd, const std::vector<uint8_t>& bytes);

// Call before any other thread starts: SIGINT, SIGTERM and SIGHUP are taken
// by a thread of their own from then on, which removes what is in flight
// and ends the process with the signal.
void end_cleanly_on_signals();

}  // namespace convert
