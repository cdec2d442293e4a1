#pragma once

// Each answers 88, or -1 while WhackNot is set.
int forceFreshInstall();
int resetDataDirectory();
int upgradeFromVersion_75_ToVersion76();
void postConflictsChangedNotification();
