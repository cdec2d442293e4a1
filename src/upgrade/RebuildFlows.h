#pragma once

#include "upgrade/ToolRun.h"

// How a rebuild flow ended: the store rebuilt at the current version, or,
// under -WhackNot, held back before anything was changed.
enum class RebuildOutcome { Rebuilt, HeldBack };

// The two flows that rebuild the store from a whack; each raises when a
// step fails.
[[nodiscard]] RebuildOutcome forceFreshInstall(ToolRun& run);
[[nodiscard]] RebuildOutcome resetDataDirectory(ToolRun& run);
// The in-place step of the stored versions 58 and 75: answers 76.
[[nodiscard]] SchemaVersion upgradeFromVersion_75_ToVersion76(ToolRun& run);
// Tells the sync server that the store's conflicts changed.
void postConflictsChangedNotification(const ToolRun& run);
// In a dry run, plans what the run's first read of the admin database does
// to a hot journal beside it: SQLite rolls it back and removes it.
void planHotJournalRollback(const ToolRun& run);
