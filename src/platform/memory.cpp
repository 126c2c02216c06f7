// Zero-filled block allocation (DOS far blocks). Every block the viewer
// holds comes from here, so tests can make one fail and count what is held.
#include "platform/memory.h"

#include <cstdlib>

namespace platform {

namespace {
int successes_left = -1;  // -1: never fail
int held = 0;
}  // namespace

void* allocate_block(std::size_t bytes) {
  if (successes_left == 0) return nullptr;
  if (successes_left > 0) --successes_left;
  // A zero-byte request still gets a real block, so nullptr always means failure.
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block) ++held;
  return block;
}

void release_block(void* block) {
  if (!block) return;
  std::free(block);
  --held;
}

void fail_allocation_after(int successes) { successes_left = successes < 0 ? -1 : successes; }

int blocks_held() { return held; }

}  // namespace platform
