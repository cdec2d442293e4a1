#pragma once

#include "upgrade/ToolRun.h"

// The two flows that rebuild the store from a whack. Each answers
// CurrentSchemaVersion, or raises WhackNotRefusal under -WhackNot before it
// changes anything.
int forceFreshInstall(ToolRun& run);
int resetDataDirectory(ToolRun& run);
// The in-place step of the stored versions 58 and 75: answers 76.
int upgradeFromVersion_75_ToVersion76(ToolRun& run);
// Tells the sync server that the store's conflicts changed.
void postConflictsChangedNotification(const ToolRun& run);
// In a dry run, plans what the run's first read of the admin database does
// to a hot journal beside it: SQLite rolls it back and removes it.
void planHotJournalRollback(const ToolRun& run);
