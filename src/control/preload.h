// The pre-load pass: the set's pictures decoded without drawing, counting
// their colours for the optimised palette.
#pragma once

namespace tavlo {

// Decodes the picture read last, counting every stored cell in ColourLookup
// and marking every colour read in ColourMarks (PaletteSize counts the new
// marks): 0 when every line was decoded, 1 when a key stopped it.
int preload_picture();

}  // namespace tavlo
