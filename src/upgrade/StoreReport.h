#pragma once

#include "upgrade/ToolOptions.h"
#include "upgrade/ToolRun.h"

// Read-only looks at the store. Neither changes anything: no lock, no
// sentinel, no log file, no database write, no notification.

// --status: what state the store is in and the route a run would take now.
// Answers 0 when a run would change nothing, 1 when it would change the
// store or the report could not be written.
[[nodiscard]] int reportStatus(ToolRun& run, bool json, bool testWhack);
// --dry-run: every action a run would take, in its order. Answers what the
// run would: 0, or 1 where it would fail; 1 as well when the report could
// not be written.
[[nodiscard]] int reportDryRun(ToolRun& run, const ToolOptions& options);
