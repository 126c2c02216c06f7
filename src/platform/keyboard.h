// The BIOS keyboard buffer (int 16h). The host pushes keys into it; the
// viewer checks (01h) and reads (00h), each key consumed once.
#pragma once

#include <cstdint>

namespace platform {

bool key_check();                    // 01h: a key is waiting (it stays in the buffer)
uint8_t key_read();                  // 00h: waits for a key and removes it; AL
void push_key(uint8_t character);    // dropped when the buffer is full
int key_buffer_room();               // keys that can still be pushed
constexpr int key_buffer_size = 15;  // keys the buffer holds
void reset_keyboard();

// When no input source is left, a read for a key returns a carriage return at
// once, so a wait for a key never hangs a batch run.
constexpr uint8_t key_end_of_input = 0x0D;

}  // namespace platform
