/*
 * Builds one shell line from the leading commands, the converter and its arguments, and runs it.
 * The shell helper returns standard output only, so standard error goes through a temporary file
 * that is read back before its folder is removed.
 */
#include "tools/convert_run.h"

#include "support/test_support.h"

namespace convert_run {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

Outcome convert(const std::string& arguments, const std::string& before) {
  test_support::TempDir errors;
  const auto result =
      test_support::run_shell(before + " " + std::string(TAVLO_CONVERT_BINARY) + " " + arguments +
                              " 2>" + quoted(errors.path() / "err"));
  const auto err = test_support::read_file(errors.path() / "err");
  return {result.status, result.output, std::string(err.begin(), err.end())};
}

}  // namespace convert_run
