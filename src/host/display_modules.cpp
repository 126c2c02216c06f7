// Finding and loading the back end modules. They are installed in the
// program's own module folder (<prefix>/lib/tavlo beside <prefix>/bin, as
// TAVLO_MODULE_DIR says relative to the program's folder); in the build tree
// they are built beside the program.
#include "host/display_modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

// The entry point `entry` of the module `file`; nullptr with the reason in error.
void* module_entry(const std::string& back_end, const char* file, const char* entry,
                   std::string& error) {
  std::error_code failure;
  const fs::path program = fs::read_symlink("/proc/self/exe", failure);
  if (failure) {
    error = back_end + ": cannot find the program's own folder (" + failure.message() + ")";
    return nullptr;
  }
  const fs::path folders[] = {(program.parent_path() / TAVLO_MODULE_DIR).lexically_normal(),
                              program.parent_path()};
  for (const fs::path& folder : folders) {
    const fs::path path = folder / file;
    if (!fs::exists(path, failure)) continue;
    // Every symbol is bound now, so a module that does not fit this program
    // fails here, with the name it misses, rather than halfway through a run.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      error = back_end + ": cannot load its module (" + dlerror() + ")";
      return nullptr;
    }
    if (void* found = dlsym(module, entry)) return found;
    error = back_end + ": " + path.string() + " is not a module of this program";
    dlclose(module);
    return nullptr;
  }
  error = back_end + ": its module " + file + " is in neither " + folders[0].string() + " nor " +
          folders[1].string();
  return nullptr;
}

}  // namespace

std::unique_ptr<Display> load_window_display(Aspect aspect, std::string& error) {
  void* entry = module_entry("window", "tavlo-window.so", "tavlo_open_window_display", error);
  if (!entry) return nullptr;
  return std::unique_ptr<Display>(
      reinterpret_cast<decltype(&tavlo_open_window_display)>(entry)(aspect, error));
}

std::unique_ptr<Display> load_terminal_display(TerminalOutput output, Aspect aspect,
                                               std::string& error) {
  void* entry = module_entry("terminal", "tavlo-terminal.so", "tavlo_open_terminal_display", error);
  if (!entry) return nullptr;
  return std::unique_ptr<Display>(
      reinterpret_cast<decltype(&tavlo_open_terminal_display)>(entry)(output, aspect, error));
}

}  // namespace host
