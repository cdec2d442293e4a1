#include <cstdio>

#include "upgrade/StoreRequest.h"

// The Windows build has no file layer yet, so it cannot open, lock, read or
// change a data directory: it says so and changes nothing, rather than
// guess at a store it cannot see.
int runStoreRequest(const ToolOptions& /*options*/) {
  std::fputs(
      "storelift: this Windows build cannot work on a data directory yet; only --help and "
      "--version are available\n",
      stderr);
  return 1;
}
