// The BIOS keyboard buffer (int 16h). The BIOS keeps a ring of 16 slots in
// its data area, one always left free, so it holds 15 keys; a key typed
// while it is full is dropped (the real machine beeps).
#include "platform/keyboard.h"

#include <array>

#include "platform/host_hooks.h"

namespace platform {

namespace {
std::array<uint8_t, key_buffer_size + 1> ring{};  // one slot always free
std::size_t head = 0;                             // next key to read
std::size_t tail = 0;                             // next free slot

bool buffer_empty() { return head == tail; }
}  // namespace

void push_key(uint8_t character) {
  const std::size_t next = (tail + 1) % ring.size();
  if (next == head) return;
  ring[tail] = character;
  tail = next;
}

int key_buffer_room() { return static_cast<int>((head + ring.size() - tail - 1) % ring.size()); }

void reset_keyboard() { head = tail = 0; }

bool key_check() {
  if (host_hooks().pump_keys) host_hooks().pump_keys(false);
  return !buffer_empty();
}

uint8_t key_read() {
  while (buffer_empty()) {
    const bool more = host_hooks().pump_keys && host_hooks().pump_keys(true);
    if (!buffer_empty()) break;
    if (!more) return key_end_of_input;
  }
  const uint8_t character = ring[head];
  head = (head + 1) % ring.size();
  return character;
}

}  // namespace platform
