// The DOS time of day (int 21h, 2Ch).
#include "platform/clock.h"

#include <time.h>

#include "platform/host_hooks.h"

namespace platform {

DosTime dos_get_time() {
  if (host_hooks().time_of_day) return host_hooks().time_of_day();
  // A timed wait reads the clock in a tight loop; a short sleep per read
  // keeps it from spinning a core.
  const timespec pause{0, 1'000'000};
  nanosleep(&pause, nullptr);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  DosTime time;
  time.hours = static_cast<uint8_t>(local.tm_hour);
  time.minutes = static_cast<uint8_t>(local.tm_min);
  // A leap second reads as 59, the highest value DOS gives.
  time.seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
  return time;
}

}  // namespace platform
