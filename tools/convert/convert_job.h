// One picture: converted to its PNG, or its facts for --info.
#pragma once

#include <string>

#include "convert/convert_options.h"
#include "convert/input_walk.h"
#include "convert/memory_budget.h"
#include "convert/picture_png.h"  // max_pixels, which the pixbuf loader shares

namespace convert {

enum class Outcome { converted, skipped, failed };

struct JobResult {
  Outcome outcome = Outcome::failed;
  std::string line;  // a failure's "FILE: message", or the JSON object of --info
};

// The picture's memory is taken from the budget once its header is read,
// and given back when its PNG is written.
JobResult run_job(const Job& job, const ConvertOptions& options, MemoryBudget& budget);

}  // namespace convert
