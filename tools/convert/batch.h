// Running the jobs on worker threads: failures (and --info objects) printed
// in the jobs' order as they finish, a progress line on a terminal, and the
// summary.
#pragma once

#include <vector>

#include "convert/convert_options.h"
#include "convert/input_walk.h"

namespace convert {

// The exit status: 0 when every job converted or was skipped, 1 when any failed.
int run_batch(const ConvertOptions& options, const std::vector<Job>& jobs);

}  // namespace convert
