#include "convert/batch.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "convert/convert_job.h"
#include "convert/memory_budget.h"
#include "convert/printable.h"

namespace convert {

namespace {

using Clock = std::chrono::steady_clock;

struct Batch {
  Batch(const ConvertOptions& given, const std::vector<Job>& planned, uint64_t memory)
      : options(given), jobs(planned), budget(memory), results(planned.size()) {}

  const ConvertOptions& options;
  const std::vector<Job>& jobs;
  MemoryBudget budget;
  std::atomic<std::size_t> next_job{0};

  std::mutex lock;  // guards everything below
  std::vector<std::optional<JobResult>> results;
  std::size_t printed = 0;  // results printed, in the jobs' order
  std::size_t done = 0;
  std::size_t counts[3] = {};  // by Outcome
  bool progress = false;       // a progress line is on the terminal
  bool show_progress = false;
  int output_error = 0;  // the first error writing to standard output
  Clock::time_point start = Clock::now(), last_progress{};

  void work() {
    for (std::size_t i; (i = next_job++) < jobs.size();) {
      JobResult result = run_job(jobs[i], options, budget);
      const std::lock_guard hold(lock);
      ++done;
      ++counts[static_cast<int>(result.outcome)];
      results[i] = std::move(result);
      print_finished();
    }
  }

  void print_finished() {
    for (; printed < results.size() && results[printed]; ++printed) {
      const JobResult& result = *results[printed];
      if (result.line.empty()) continue;
      clear_progress();
      if (options.info) {
        // JSON escapes what a terminal would act on.
        if ((std::fprintf(stdout, "%s\n", result.line.c_str()) < 0 || std::fflush(stdout) != 0) &&
            output_error == 0)
          output_error = errno;
      } else {
        std::fprintf(stderr, "%s\n", printable(result.line).c_str());
      }
    }
    if (show_progress && Clock::now() - last_progress > std::chrono::milliseconds(100))
      print_progress();
  }

  void print_progress() {
    last_progress = Clock::now();
    const double seconds = std::chrono::duration<double>(last_progress - start).count();
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    const long left = rate > 0 ? long(double(jobs.size() - done) / rate + 0.5) : 0;
    std::fprintf(stderr, "\r%zu of %zu, %.1f pictures a second, %ld:%02ld left\x1b[K", done,
                 jobs.size(), rate, left / 60, left % 60);
    progress = true;
  }

  void clear_progress() {
    if (!progress) return;
    std::fputs("\r\x1b[K", stderr);
    progress = false;
  }
};

// Gives the heap's free pages back to the system when it goes: made as a
// worker starts, it goes after what the worker's pictures kept (the buffers
// each thread keeps are made later, so they go first).
struct TrimOnExit {
  bool glibc_heap;
  ~TrimOnExit() {
    if (glibc_heap) malloc_trim(0);
  }
};

}  // namespace

int run_batch(const ConvertOptions& options, const std::vector<Job>& jobs) {
  const uint64_t memory =
      options.memory_mib > 0 ? uint64_t(options.memory_mib) << 20 : default_memory_budget();
  Batch batch(options, jobs, memory);
  batch.show_progress = isatty(STDERR_FILENO) == 1;
  std::size_t workers = options.jobs > 0 ? std::size_t(options.jobs)
                                         : std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, std::max<std::size_t>(1, jobs.size()));
  // The workers share one heap (glibc gives each thread its own): what one
  // picture frees, the next takes, whichever worker converts it, where a
  // heap of each worker's own would hold the pages of its pictures (a
  // folder's peak memory, bench/README.md, "Conversion"). The pictures
  // allocate a few dozen times each, so the heap's lock is seldom waited for.
  // Another allocator in glibc's place (a sanitizer's, one preloaded) does
  // not take the setting, and its heap is not glibc's to trim.
  const bool glibc_heap = mallopt(M_ARENA_MAX, 1) == 1;
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < workers; ++i)
      threads.emplace_back([&batch, glibc_heap] {
        // A worker that ends gives back what its pictures freed while the
        // others still convert.
        thread_local const TrimOnExit trim{glibc_heap};
        batch.work();
      });
    batch.work();
  }
  batch.clear_progress();
  const std::size_t failed = batch.counts[static_cast<int>(Outcome::failed)];
  if (batch.output_error != 0)
    std::fprintf(stderr, "tavlo-convert: cannot write the standard output: %s\n",
                 std::strerror(batch.output_error));
  if (!options.info)
    std::fprintf(stderr, "converted %zu, skipped %zu, failed %zu\n",
                 batch.counts[static_cast<int>(Outcome::converted)],
                 batch.counts[static_cast<int>(Outcome::skipped)], failed);
  const bool summary_written = std::fflush(stderr) == 0 && !std::ferror(stderr);
  return failed == 0 && batch.output_error == 0 && summary_written ? 0 : 1;
}

}  // namespace convert
