// The charset of the host's console, from the user's locale.
#pragma once

namespace host {

// True when the locale the environment names (LC_ALL, LC_CTYPE, LANG) has
// UTF-8 for its charset. The program's own locale is left as it was.
bool console_takes_utf8();

}  // namespace host
