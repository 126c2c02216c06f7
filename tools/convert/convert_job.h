// One picture: converted to its PNG, or its facts for --info.
#pragma once

#include <string>

#include "convert/convert_options.h"
#include "convert/input_walk.h"

namespace convert {

enum class Outcome { converted, skipped, failed };

struct JobResult {
  Outcome outcome = Outcome::failed;
  std::string line;  // a failure's "FILE: message", or the JSON object of --info
};

// Pictures over this many pixels are refused before they are decoded: a few
// bytes of runs can stand for a picture of any size.
constexpr uint64_t max_pixels = uint64_t{1} << 26;

JobResult run_job(const Job& job, const ConvertOptions& options);

}  // namespace convert
