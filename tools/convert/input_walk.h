// From the inputs given to the pictures to convert and where each PNG goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_options.h"

namespace convert {

struct Job {
  std::filesystem::path input;
  std::filesystem::path output;  // the PNG's path, as messages name it; empty with --info
  // The folder the user named (links followed) and the PNG's path below it
  // (made without following a link); both empty for -O, which names the
  // file itself.
  std::filesystem::path output_root;
  std::filesystem::path output_below;
  std::string error;    // found while looking: the job fails with it
  bool walked = false;  // found in a folder: never opened through a link
};

// Files given by themselves are taken whatever they hold (links followed);
// in folders only regular files that begin with "PIC", in name order,
// folders one after another; links and other files there are passed over.
// Each entry is opened without blocking and without following a link, then
// judged by its descriptor. Each PNG is named after its input with ".png"
// for the extension (added to a name already ending in ".png"), placed
// beside it, or under output_dir at its place below the folder given (a
// file given by itself at the top), or at output_file. A UsageError when
// -O is given a folder.
std::vector<Job> plan_jobs(const ConvertOptions& options);

// The PNG's name for an input's file name.
std::filesystem::path png_name(const std::filesystem::path& file_name);

// Opens an input to read without blocking (a FIFO or a device never holds
// the run) and, for a walked one, without following a link; false with the
// reason for anything but a regular file.
bool open_input(const Job& job, int& fd, std::string& error);

}  // namespace convert
