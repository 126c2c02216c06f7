// The DOS time of day (int 21h, function 2Ch).
#pragma once

#include <cstdint>

namespace platform {

struct DosTime {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
};

DosTime dos_get_time();

}  // namespace platform
