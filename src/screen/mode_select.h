// Video mode selection: the screen mode, its geometry, the VBE window and the
// direct-colour field positions, settled once per run.
#pragma once

#include <cstdint>

namespace tavlo {

void select_screen_mode();
// Sets a mode as its number says: above FFh (a signed comparison) a VBE mode
// through 4F02h, otherwise a BIOS mode through function 00h.
void set_video_mode(int16_t mode);

// 0: usable; 1: a VBE answered but the mode cannot be used; 2: no VBE.
int probe_vbe_mode(uint16_t mode);

}  // namespace tavlo
