// File sets: each file argument stepped one match at a time. Every slot has
// its own search record, so the searches of the two arguments interleave.
#include "control/file_sets.h"

#include "control/options.h"

namespace tavlo {

FileSlot file_slots[2];

void reset_file_slots() {
  for (FileSlot& slot : file_slots) slot = FileSlot{};
}

int next_match(int slot_number) {
  FileSlot& slot = file_slots[slot_number];
  if (!slot.started) {
    slot.started = true;
    slot.pattern = settings.file_patterns[slot_number];
    slot.directory = slot.pattern.substr(0, platform::directory_part_length(slot.pattern));
    // Mask 0: ordinary files only, no hidden ones, no directories.
    if (platform::dos_find_first(slot.pattern, 0, slot.search) != 0) return 2;
  } else if (platform::dos_find_next(slot.search) != 0) {
    return 1;
  }
  slot.name = slot.directory + slot.search.name;
  return 0;
}

}  // namespace tavlo
