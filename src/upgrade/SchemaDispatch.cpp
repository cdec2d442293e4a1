#include "upgrade/SchemaDispatch.h"

#include "datadir/SafePoint.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/UpgradeFromVersion0.h"

namespace {

WbString describeFound(const StoredVersion& stored) {
  return stored.fileExists ? WbString::stringWithFormat("version %ld", stored.value)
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

// Each step moves the reported version on to the one it reached.
void upgradeInPlace(ToolRun& run, SchemaVersion from) {
  for (const InPlaceStep* step = inPlaceStepFrom(from); step != nullptr;
       step = inPlaceStepFrom(step->to)) {
    step->apply(run);
    run.reportedVersion = step->to;
  }
}

void whackAndRebuild(ToolRun& run, SchemaVersion storedVersion) {
  // The versions of a newer release line are reported as 99 should the
  // whack fail; once it is done, the store is at version 0.
  if (storedVersion >= 90 && storedVersion <= 97) run.reportedVersion = 99;
  run.whack(WhackKind::Full);
  run.reportedVersion = 0;
  stopAtSafePoint();
  upgradeFromVersion0ToVersionX(run, AdminDatabaseLoad::Skip);
}

RouteOutcome followRoute(ToolRun& run, Route route, const StoredVersion& stored) {
  RouteOutcome outcome = RouteOutcome::Taken;
  switch (route) {
    case Route::Nothing:
      break;
    case Route::InPlace:
      upgradeInPlace(run, stored.value);
      run.done = WbString::stringWithFormat("%@ upgraded in place to %ld", describeFound(stored),
                                            CurrentSchemaVersion);
      break;
    case Route::CleanupThenReset:
      run.reportedVersion = upgradeFromVersion_75_ToVersion76(run);
      [[fallthrough]];
    case Route::Reset:
      outcome = resetDataDirectory(run, route);
      if (outcome == RouteOutcome::Taken) run.done = describeReset(run, stored);
      break;
    case Route::FreshInstall:
      outcome = forceFreshInstall(run, route);
      if (outcome == RouteOutcome::Taken) {
        run.done = WbString::stringWithFormat("%@ reinstalled at %ld", describeFound(stored),
                                              CurrentSchemaVersion);
      }
      break;
    case Route::WipeAndRebuild:
      whackAndRebuild(run, stored.value);
      run.done = WbString::stringWithFormat("%@ wiped and rebuilt at %ld", describeFound(stored),
                                            CurrentSchemaVersion);
      break;
    case Route::FreshInstallAfterCrash:
    case Route::TestWipe:
      // Chosen before the version is read, and taken by the run sequence.
      break;
  }
  return outcome;
}

}  // namespace

RouteOutcome upgradeSchemaFromVersion(ToolRun& run, const StoredVersion& stored) {
  const Route route = routeFor(stored);
  run.route = route;
  return followRoute(run, route, stored);
}
