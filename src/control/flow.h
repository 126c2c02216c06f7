// Program flow: start-up, the loop over picture sets with its pre-load and
// display passes, and the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavlo {

extern uint8_t saved_video_mode;
extern int16_t sets_shown;
extern bool message_shown;
extern uint16_t used_colours;
extern uint8_t* mode_info_buffer;  // 256 bytes for the VBE mode information

// Runs the viewer on the command-line words (without the program's name).
// Never returns: every ending throws platform::RunEnded.
[[noreturn]] void run_viewer(const std::vector<std::string>& words);

void release_blocks();  // the exit clean-up
void reset_flow();      // tests: the program-start state of every module

}  // namespace tavlo
