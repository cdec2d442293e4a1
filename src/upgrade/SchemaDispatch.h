#pragma once

#include "datadir/VersionFile.h"
#include "upgrade/ToolRun.h"

// What a run does with the store, by its stored version.
enum class UpgradeRoute {
  // 88: nothing to do.
  Nothing,
  // 85 to 87: the conflict count, a notification and the retired vendor's
  // clients, in place.
  InPlace,
  // No version file, 76 to 84: the reset.
  Reset,
  // 58 and 75: cleanup.time goes, then the reset.
  CleanupThenReset,
  // 43 to 57 and 59 to 74: the fresh install.
  FreshInstall,
  // Every other value: a full whack and the rebuild from version 0.
  WhackAndRebuild,
};

[[nodiscard]] UpgradeRoute routeFor(const StoredVersion& stored);
// The route's name in reports: "nothing", "in place", "reset", "cleanup and
// reset", "fresh install", "wipe and rebuild".
[[nodiscard]] const char* routeName(UpgradeRoute route);

// Brings the store from the stored version to CurrentSchemaVersion, or
// raises; "Invalid Schema Version" when a rebuild was held back.
// run.reportedVersion follows the steps that were done.
void upgradeSchemaFromVersion(ToolRun& run, const StoredVersion& stored);
