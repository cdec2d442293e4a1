#include "upgrade/SchemaDispatch.h"

#include <algorithm>
#include <array>

#include "admin/ClientMaintenance.h"
#include "base/WbException.h"
#include "corvane/KVRConflictManager.h"
#include "datadir/SafePoint.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/UpgradeFromVersion0.h"

namespace {

struct VersionRange {
  int low;
  int high;
  UpgradeRoute route;
};

// Stored versions outside every range are whacked and rebuilt.
constexpr std::array<VersionRange, 7> kRoutes{{
    {43, 57, UpgradeRoute::FreshInstall},
    {58, 58, UpgradeRoute::CleanupThenReset},
    {59, 74, UpgradeRoute::FreshInstall},
    {75, 75, UpgradeRoute::CleanupThenReset},
    {76, 84, UpgradeRoute::Reset},
    {85, 87, UpgradeRoute::InPlace},
    {88, 88, UpgradeRoute::Nothing},
}};

// Each step is atomic and the version stays recorded until all are done, so
// a stop between two of them leaves the next run to redo them all.
void upgradeInPlaceFrom85(const ToolRun& run) {
  stopAtSafePoint();
  KVRConflictManager conflictManager(run.store.root(), 0);
  if (run.dryRun) {
    planHotJournalRollback(run);
    run.dryRun->planWrite(
        run.store.path(store_names::kConflictCount),
        WbString::stringWithFormat(
            "%lld", static_cast<long long>(conflictManager.unresolvedConflictCountReadOnly())));
    run.dryRun->planNotification(KVRConflictsChangedNotification);
  } else {
    conflictManager.updateCountFile();
    stopAtSafePoint();
    KVRConflictManager::postConflictsChangedDistributedNotification();
  }
  stopAtSafePoint();
  STORELIFT_LOG(kLogTrace, "Calling unregisterPalimoClients");
  unregisterPalimoClients(run.store, run.dryRun);
}

int whackAndRebuild(ToolRun& run, int storedVersion) {
  // The versions of a newer release line are reported as 99 should the
  // whack fail; once it is done, the store is at version 0.
  if (storedVersion >= 90 && storedVersion <= 97) run.reportedVersion = 99;
  run.whack(WhackKind::Full);
  run.reportedVersion = 0;
  stopAtSafePoint();
  return upgradeFromVersion0ToVersionX(run, AdminDatabaseLoad::Skip);
}

WbString describeFound(const StoredVersion& stored) {
  return stored.fileExists
             ? WbString::stringWithFormat("version %ld", static_cast<long>(stored.value))
             : WbString("no version file");
}

WbString describeReset(const ToolRun& run, const StoredVersion& stored) {
  const char* database = "";
  switch (run.adminDatabase) {
    case ToolRun::AdminDatabase::Kept:
      database = "admin database kept";
      break;
    case ToolRun::AdminDatabase::DamagedAndWhacked:
      database = "admin database damaged, wiped with the rest";
      break;
    case ToolRun::AdminDatabase::Missing:
    case ToolRun::AdminDatabase::NotLookedAt:
      database = "no admin database";
      break;
  }
  return WbString::stringWithFormat("%@, reset to %ld, %s", describeFound(stored),
                                    CurrentSchemaVersion, database);
}

int rebuild(ToolRun& run, const StoredVersion& stored) {
  int reached = static_cast<int>(CurrentSchemaVersion);
  switch (routeFor(stored)) {
    case UpgradeRoute::Nothing:
    case UpgradeRoute::InPlace:
      return reached;
    case UpgradeRoute::Reset:
      reached = resetDataDirectory(run);
      run.done = describeReset(run, stored);
      break;
    case UpgradeRoute::CleanupThenReset:
      run.reportedVersion = upgradeFromVersion_75_ToVersion76(run);
      reached = resetDataDirectory(run);
      run.done = describeReset(run, stored);
      break;
    case UpgradeRoute::FreshInstall:
      reached = forceFreshInstall(run);
      run.done = WbString::stringWithFormat("%@ reinstalled at %ld", describeFound(stored),
                                            CurrentSchemaVersion);
      break;
    case UpgradeRoute::WhackAndRebuild:
      reached = whackAndRebuild(run, stored.value);
      run.done = WbString::stringWithFormat("%@ wiped and rebuilt at %ld", describeFound(stored),
                                            CurrentSchemaVersion);
      break;
  }
  return reached;
}

}  // namespace

UpgradeRoute routeFor(const StoredVersion& stored) {
  if (!stored.fileExists) return UpgradeRoute::Reset;
  const auto range = std::ranges::find_if(kRoutes, [&](const VersionRange& candidate) {
    return candidate.low <= stored.value && stored.value <= candidate.high;
  });
  return range == kRoutes.end() ? UpgradeRoute::WhackAndRebuild : range->route;
}

const char* routeName(UpgradeRoute route) {
  switch (route) {
    case UpgradeRoute::Nothing:
      return "nothing";
    case UpgradeRoute::InPlace:
      return "in place";
    case UpgradeRoute::Reset:
      return "reset";
    case UpgradeRoute::CleanupThenReset:
      return "cleanup and reset";
    case UpgradeRoute::FreshInstall:
      return "fresh install";
    case UpgradeRoute::WhackAndRebuild:
      return "wipe and rebuild";
  }
  return "wipe and rebuild";
}

void upgradeSchemaFromVersion(ToolRun& run, const StoredVersion& stored) {
  if (routeFor(stored) == UpgradeRoute::InPlace) {
    upgradeInPlaceFrom85(run);
    return;
  }
  long reached = CurrentSchemaVersion;
  try {
    reached = rebuild(run, stored);
  } catch (const WhackNotRefusal&) {
    reached = WhackNotRefusal::kVersionReached;
  }
  if (reached != CurrentSchemaVersion) {
    WbException::raise("Invalid Schema Version", "don't know how to migrate the schema (%ld, %ld)",
                       reached, CurrentSchemaVersion);
  }
}
