// The memory the pictures in flight may hold at once: a picture is admitted
// to a worker only while its bytes, known from its header, fit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace convert {

// Half the machine's memory, and half the address space a limit allows
// (ulimit -v): room for the program, its threads and the allocator's own.
uint64_t default_memory_budget();

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : total_(bytes) {}
  uint64_t total() const { return total_; }
  // Waits until bytes (at most total()) fit beside those taken.
  void take(uint64_t bytes);
  void give(uint64_t bytes);

 private:
  const uint64_t total_;
  uint64_t taken_ = 0;
  std::mutex lock_;
  std::condition_variable given_;
};

}  // namespace convert
