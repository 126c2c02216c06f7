// Preloaded into tavlo-convert by a test: the first time the program opens a
// file named "swap.pic" (by any of the C library's opening calls), a FIFO is
// renamed over it just before, as a hostile user racing the folder walk
// would, between the moment the program judged the name and the open.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> swapped{false};

void swap_in(int folder, const char* path) {
  const std::size_t length = std::strlen(path);
  if (length < 8 || std::strcmp(path + length - 8, "swap.pic") != 0 || swapped.exchange(true))
    return;
  const std::string fifo = std::string(path) + ".fifo";
  if (mkfifoat(folder, fifo.c_str(), 0600) == 0) renameat(folder, fifo.c_str(), folder, path);
}

template <typename F>
F* next(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

int open_swapped(int folder, const char* path, int flags, va_list& rest) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  swap_in(folder, path);
  return next<int(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

}  // namespace

// open, openat and fopen are what the program and the C++ library call on
// this machine (64-bit: no separate 64-bit file calls).
extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_swapped(AT_FDCWD, path, flags, rest);
  va_end(rest);
  return fd;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_swapped(folder, path, flags, rest);
  va_end(rest);
  return fd;
}

FILE* fopen(const char* path, const char* how) {
  swap_in(AT_FDCWD, path);
  return next<FILE*(const char*, const char*)>("fopen")(path, how);
}

}  // extern "C"
