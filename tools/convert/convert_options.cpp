/*
 * Reads the words once from left to right into a ConvertOptions, then checks which options go
 * together. Inputs and options may be mixed, and where an option is repeated the last value
 * stands. A value may be joined to its option or be the next word, in which case the index moves
 * past it. What cannot be understood ends the parse with a UsageError at the first such word.
 */
#include "convert/convert_options.h"

#include <charconv>
#include <string_view>

namespace convert {

const char usage_text[] =
    "usage: tavlo-convert [options] INPUT...\n"
    "\n"
    "Converts PIC pictures to PNG, losslessly. INPUT is a PIC file, or a folder\n"
    "searched recursively for files that begin with \"PIC\".\n"
    "\n"
    "  -o DIR          write the PNGs under DIR, keeping each folder's structure\n"
    "                  (default: beside each input)\n"
    "  -O FILE         the output file, for a single input file (written in place)\n"
    "  -s SIZE         a thumbnail: the picture fitted into SIZE x SIZE (1 to 4096)\n"
    "  --aspect        resample to square pixels by the picture's pixel aspect\n"
    "  -j N            N pictures at once (default: one per core)\n"
    "  --force         replace PNGs that exist (default: keep them, counted as skipped)\n"
    "  --small         compress harder: smaller PNGs in about ten times the time\n"
    "  --partial       a picture whose file ends early: write the rows that decoded,\n"
    "                  the rest black (still counted as failed)\n"
    "  --partial-ok    as --partial, and counted as converted\n"
    "  --memory MIB    the memory the pictures in flight may take (default: half the\n"
    "                  machine's memory, or of the address space a limit allows)\n"
    "  --info          no conversion: one JSON object per picture on standard output\n"
    "  --help          this text\n";

namespace {

constexpr int max_thumbnail = 4096;
constexpr int max_jobs = 1024;
// In MiB, so 2 to the 44th bytes at most, which the 64-bit shift in run_batch holds easily.
constexpr int max_memory_mib = 1 << 24;

int parse_count(std::string_view option, std::string_view text, int high) {
  int value = 0;
  // from_chars takes no leading space or plus sign and stops at the first character that does not
  // fit, so the end is compared too: "12x" is refused. "-3" parses and then falls below 1, and a
  // number too large for an int comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > high)
    throw UsageError(std::string(option) + " takes a number from 1 to " + std::to_string(high) +
                     ", not \"" + std::string(text) + "\"");
  return value;
}

}  // namespace

ConvertOptions parse_convert_options(const std::vector<std::string>& words) {
  ConvertOptions options;
  bool options_end = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // A lone "-" and an empty word count as inputs, as does everything after "--".
    if (options_end || word.size() < 2 || word[0] != '-') {
      options.inputs.emplace_back(word);
    } else if (word == "--") {
      options_end = true;
    } else if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--aspect") {
      options.aspect = true;
    } else if (word == "--force") {
      options.force = true;
    } else if (word == "--small") {
      options.small = true;
    } else if (word == "--info") {
      options.info = true;
    } else if (word == "--partial") {
      options.partial = true;
    } else if (word == "--partial-ok") {
      // Sets both, since convert_job.cpp looks at partial for writing the rows and at partial_ok
      // only for the outcome.
      options.partial = options.partial_ok = true;
    } else if (word == "--memory" || word.starts_with("--memory=")) {
      // What is left is empty for "--memory 512" and "=512" for "--memory=512". A bare "--memory="
      // ends as an empty value, which parse_count refuses.
      std::string_view value = word.substr(std::string_view("--memory").size());
      if (value.empty()) {
        if (i + 1 == words.size()) throw UsageError("--memory needs a value");
        value = words[++i];
      } else {
        value.remove_prefix(1);
      }
      options.memory_mib = parse_count("--memory", value, max_memory_mib);
    } else if (word.size() >= 2 && word[1] != '-' &&
               std::string_view("oOsj").find(word[1]) != std::string_view::npos) {
      // -o DIR or -oDIR
      const std::string option(word.substr(0, 2));
      std::string_view value = word.substr(2);
      if (value.empty()) {
        if (i + 1 == words.size()) throw UsageError(option + " needs a value");
        // The next word is taken whatever it looks like: "-o --force" names a folder "--force".
        value = words[++i];
      }
      if (option == "-o" || option == "-O") {
        // An empty word can still arrive from the command line, and storing it would read as the
        // option not being given.
        if (value.empty()) throw UsageError(option + " needs a value");
        (option == "-o" ? options.output_dir : options.output_file) = value;
      } else if (option == "-s") {
        options.thumbnail_size = parse_count(option, value, max_thumbnail);
      } else {
        options.jobs = parse_count(option, value, max_jobs);
      }
    } else {
      throw UsageError("unknown option " + std::string(word));
    }
  }
  // Help leaves before the checks below, so it needs no input; an unknown option has already been
  // refused by then.
  if (options.help) return options;
  if (options.inputs.empty()) throw UsageError("no input given");
  if (!options.output_file.empty() && !options.output_dir.empty())
    throw UsageError("-o and -O cannot be used together");
  // Only the number is checked here; plan_jobs refuses a folder once it has opened it.
  if (!options.output_file.empty() && options.inputs.size() != 1)
    throw UsageError("-O takes a single input");
  if (options.info && (!options.output_file.empty() || !options.output_dir.empty()))
    throw UsageError("--info writes no files: -o and -O do not go with it");
  return options;
}

}  // namespace convert
