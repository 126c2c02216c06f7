// tavlo-convert: PIC pictures to PNG files, thumbnails, or their facts as JSON.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/batch.h"
#include "convert/convert_options.h"
#include "convert/input_walk.h"
#include "convert/output_file.h"
#include "convert/printable.h"

// Parses the words after the program name into options, plans the jobs from them and returns the
// batch's result as the exit status, with 2 for a usage error thrown along the way.
int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const convert::ConvertOptions options = convert::parse_convert_options(words);
    if (options.help) {
      // Standard output is buffered, so a failed write may show only at the flush; both calls must
      // succeed for status 0.
      if (std::fputs(convert::usage_text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
      std::fprintf(stderr, "tavlo-convert: cannot write the standard output: %s\n",
                   std::strerror(errno));
      return 1;
    }
    convert::end_cleanly_on_signals();
    const std::vector<convert::Job> jobs = convert::plan_jobs(options);
    return convert::run_batch(options, jobs);
  } catch (const convert::UsageError& error) {
    std::fprintf(stderr, "tavlo-convert: %s\n(tavlo-convert --help shows the options)\n",
                 convert::printable(error.what()).c_str());
    return 2;
  }
}
