/*
 * Sets a default budget from the machine and its limits, and counts the bytes taken under one
 * lock, with take asleep until enough is given back.
 */
#include "convert/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace convert {

uint64_t default_memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  uint64_t budget =
      pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) / 2 : uint64_t{1} << 30;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      budget = std::min<uint64_t>(budget, limit.rlim_cur / 2);
  }
  return budget;
}

void MemoryBudget::take(uint64_t bytes) {
  std::unique_lock hold(lock_);
  given_.wait(hold, [&] { return taken_ + bytes <= total_; });
  taken_ += bytes;
}

void MemoryBudget::give(uint64_t bytes) {
  {
    const std::lock_guard hold(lock_);
    taken_ -= bytes;
  }
  // All waiters wake, since they want different amounts: a single one woken might still not fit
  // while a smaller one could.
  given_.notify_all();
}

}  // namespace convert
