#pragma once

#include "upgrade/ToolOptions.h"

// What toolMain does once the options ask for the store (a run, --status,
// --dry-run): this platform's way to the data directory. The answer is the
// exit status.
int runStoreRequest(const ToolOptions& options);
