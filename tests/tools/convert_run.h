// Running the tavlo-convert program in tests.
#pragma once

#include <filesystem>
#include <string>

namespace convert_run {

// A path for the shell, in single quotes.
std::string quoted(const std::filesystem::path& path);

struct Outcome {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// tavlo-convert with these arguments (shell words) after the given shell
// commands (such as a ulimit).
Outcome convert(const std::string& arguments, const std::string& before = "");

}  // namespace convert_run
