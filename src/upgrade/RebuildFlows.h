#pragma once

#include "upgrade/RouteTable.h"
#include "upgrade/ToolRun.h"

// The two flows that rebuild the store from a whack, for the route that
// takes them: each holds back, changing nothing, where the route table says
// -WhackNot holds the route back, and raises when a step fails.
[[nodiscard]] RouteOutcome forceFreshInstall(ToolRun& run, Route route);
[[nodiscard]] RouteOutcome resetDataDirectory(ToolRun& run, Route route);
// The in-place step of the stored versions 58 and 75: answers 76.
[[nodiscard]] SchemaVersion upgradeFromVersion_75_ToVersion76(ToolRun& run);
// Tells the sync server that the store's conflicts changed.
void postConflictsChangedNotification(const ToolRun& run);
