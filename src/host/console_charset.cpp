#include "host/console_charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>

namespace host {

bool console_takes_utf8() {
  // The environment's locale is set only for the question: kept, it would
  // change how the viewer compares and folds the bytes of names.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "")) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace host
