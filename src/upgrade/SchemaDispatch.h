#pragma once

#include "datadir/VersionFile.h"
#include "upgrade/RouteTable.h"
#include "upgrade/ToolRun.h"

// Brings the store from the stored version to CurrentSchemaVersion along
// the stored version's route, or raises; HeldBack when -WhackNot held the
// route back, as the route table says. run.route is the route taken;
// run.reportedVersion follows the steps that were done.
[[nodiscard]] RouteOutcome upgradeSchemaFromVersion(ToolRun& run, const StoredVersion& stored);
