#pragma once

#include "datadir/VersionFile.h"
#include "upgrade/RouteTable.h"
#include "upgrade/ToolRun.h"

// Brings the store from the stored version to CurrentSchemaVersion along
// the stored version's route, or raises; "Invalid Schema Version" when
// -WhackNot held the route back. run.route is the route taken;
// run.reportedVersion follows the steps that were done.
void upgradeSchemaFromVersion(ToolRun& run, const StoredVersion& stored);
