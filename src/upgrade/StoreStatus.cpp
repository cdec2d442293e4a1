#include "upgrade/StoreReport.h"

#include <cstdio>

int reportStatus(ToolRun& /*run*/, bool /*json*/) {
  std::fputs("storelift: --status is not available in this build\n", stderr);
  return 2;
}
