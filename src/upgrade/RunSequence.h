#pragma once

#include "upgrade/ToolOptions.h"
#include "upgrade/ToolRun.h"

// A run of the tool on its store once the options are read, in its order:
// the owner check, the lock, the crash sentinel, then the test wipe or the
// migration and the version write. Answers the exit status. A dry run goes
// through the same steps: it takes no lock, and its recorder sees every
// change instead of the store.
[[nodiscard]] int runOnStore(ToolRun& run, const ToolOptions& options);
