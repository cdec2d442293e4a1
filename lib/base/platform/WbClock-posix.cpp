#include <time.h>

#include <cstdio>
#include <ctime>

#include "base/platform/WbClock.h"

namespace wb {

std::string utcTimestampNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[40];
  const std::size_t used = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, ".%03ldZ", now.tv_nsec / 1000000);
  return std::string(text, used) + fraction;
}

}  // namespace wb
