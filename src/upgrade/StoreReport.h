#pragma once

#include "base/WbFileManager.h"
#include "datadir/RecordedRunEffects.h"
#include "datadir/Store.h"
#include "upgrade/ToolOptions.h"
#include "upgrade/ToolRun.h"

// Read-only looks at the store. Neither changes anything: no lock, no
// sentinel, no log file, no database write, no notification.

// The "formatVersion" of both JSON documents. Within one format version a
// key or a name that scripts match on (a route, an action) is never renamed,
// removed or given another meaning; keys may be added. Anything else raises
// it.
inline constexpr int kReportFormatVersion = 1;

// --status: what state the store is in and the route a run would take now.
// Answers kStatusNothingToDo; kStatusWouldChange when it would change the
// store, and when the report could not be written; or kStatusWouldFail when
// the run would refuse the store, fail, or be held back by -WhackNot.
inline constexpr int kStatusNothingToDo = 0;
inline constexpr int kStatusWouldChange = 1;
inline constexpr int kStatusWouldFail = 3;
[[nodiscard]] int reportStatus(const Store& store, WbFileManager& files,
                               const ToolOptions& options);
// --dry-run: every action a run would take, in its order, taken down by the
// run's recorded effects. Answers what the run would: 0, or 1 where it would
// fail; 1 as well when the report could not be written.
[[nodiscard]] int reportDryRun(ToolRun& run, RecordedRunEffects& effects,
                               const ToolOptions& options);
