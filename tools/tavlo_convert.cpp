// tavlo-convert: PIC pictures to PNG files, thumbnails, or their facts as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/batch.h"
#include "convert/convert_options.h"
#include "convert/input_walk.h"
#include "convert/png_writer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const convert::ConvertOptions options = convert::parse_convert_options(words);
    if (options.help) {
      std::fputs(convert::usage_text, stdout);
      return 0;
    }
    const std::vector<convert::Job> jobs = convert::plan_jobs(options);
    convert::remove_temporaries_on_signals();
    return convert::run_batch(options, jobs);
  } catch (const convert::UsageError& error) {
    std::fprintf(stderr, "tavlo-convert: %s\n(tavlo-convert --help shows the options)\n",
                 error.what());
    return 2;
  }
}
