// The picture and screen report of option I.
#pragma once

namespace tavlo {

// selector: sets_shown - 1; the picture section is printed only for 0.
void print_report(int selector);

}  // namespace tavlo
