// From the inputs given to the pictures to convert and where each PNG goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_options.h"

namespace convert {

struct Job {
  std::filesystem::path input;
  std::filesystem::path output;  // empty with --info
  std::string error;             // found while looking: the job fails with it
};

// Files given by themselves are taken whatever they hold; in folders only
// files that begin with "PIC", in name order, folders one after another.
// Links to folders are not followed. Each PNG is named after its input with
// ".png" for the extension (added to a name already ending in ".png"),
// placed beside it, or under output_dir at its place below the folder given
// (a file given by itself at the top), or at output_file. A UsageError when
// -O is given a folder.
std::vector<Job> plan_jobs(const ConvertOptions& options);

// The PNG's name for an input's file name.
std::filesystem::path png_name(const std::filesystem::path& file_name);

}  // namespace convert
