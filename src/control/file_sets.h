// File sets: each file argument, with its wildcards, stepped one match at a
// time through the directory search.
#pragma once

#include <string>

#include "platform/files.h"

namespace tavlo {

struct FileSlot {
  std::string pattern;
  std::string name;       // directory part + the file name found
  std::string directory;  // the pattern up to its last "\", "/" or ":"
  bool started = false;
  platform::FindRecord search;
};

extern FileSlot file_slots[2];
void reset_file_slots();

// 0: a file was found and stands in the slot's name; 1: no further match;
// 2: nothing matched at the slot's first search.
int next_match(int slot);

}  // namespace tavlo
