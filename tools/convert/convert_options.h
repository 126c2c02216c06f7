// The command line of tavlo-convert.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace convert {

struct ConvertOptions {
  std::vector<std::string> inputs;  // files and folders, as given
  std::string output_dir;           // -o: empty means beside each input
  std::string output_file;          // -O: for a single input file
  int thumbnail_size = 0;           // -s: 0 means the picture at its stored size
  bool aspect = false;              // --aspect: square pixels
  int jobs = 0;                     // -j: 0 means one per core
  bool force = false;               // --force: replace PNGs that exist
  bool small = false;               // --small: smaller PNGs, more slowly
  bool info = false;                // --info: JSON facts, no conversion
  bool partial = false;             // --partial: write what decoded of a cut picture
  bool partial_ok = false;          // --partial-ok: and count it as converted
  int memory_mib = 0;               // --memory: the budget; 0 means from the machine
  bool help = false;
};

// A command line that cannot be run, in words for the user.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

extern const char usage_text[];

// The words after the program name.
ConvertOptions parse_convert_options(const std::vector<std::string>& words);

}  // namespace convert
