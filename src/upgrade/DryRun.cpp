#include "upgrade/StoreReport.h"

#include <cstdio>

int reportDryRun(ToolRun& /*run*/, const ToolOptions& /*options*/) {
  std::fputs("storelift: --dry-run is not available in this build\n", stderr);
  return 2;
}
