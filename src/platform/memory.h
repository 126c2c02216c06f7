// Zero-filled block allocation, the one way the viewer gets memory at run
// time, so that tests can make an allocation fail.
#pragma once

#include <cstddef>

namespace platform {

void* allocate_block(std::size_t bytes);  // zero-filled; nullptr when memory is short
void release_block(void* block);

// Tests: make the allocation after `successes` more successful ones fail
// (-1 lets every allocation succeed again). Also counts blocks still held.
void fail_allocation_after(int successes);
int blocks_held();

}  // namespace platform
