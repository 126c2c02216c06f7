// The pre-load pass: the set's pictures decoded without drawing, counting
// their colours for the optimised palette.
#pragma once

namespace tavlo {

int preload_picture();
int preload_line_step(int line);

}  // namespace tavlo
