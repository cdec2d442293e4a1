#include "upgrade/RebuildFlows.h"

#include "admin/ClientMaintenance.h"
#include "base/WbException.h"
#include "corvane/KVRConflictManager.h"
#include "corvane/KVRDatabaseCheck.h"
#include "datadir/PathGuards.h"
#include "datadir/SafePoint.h"
#include "logging/StoreliftLog.h"
#include "upgrade/UpgradeFromVersion0.h"

namespace {
constinit const WbString StoreliftAdminDatabaseException{
    WbString::Literal{u"StoreliftAdminDatabaseException"}};
}  // namespace

void postConflictsChangedNotification(const ToolRun& run) {
  const WbString object("storelift");
  run.effects.postNotification(PalimoConflictsChangedNotification, &object);
}

RouteOutcome forceFreshInstall(ToolRun& run, Route route) {
  StoreliftDebugLog("forcing fresh install");
  if (heldBack(route, run.whackNot)) return RouteOutcome::HeldBack;
  run.whack(WhackKind::Full);
  stopAtSafePoint();
  postConflictsChangedNotification(run);
  upgradeFromVersion0ToVersionX(run, AdminDatabaseLoad::Skip);
  return RouteOutcome::Taken;
}

RouteOutcome resetDataDirectory(ToolRun& run, Route route) {
  if (heldBack(route, run.whackNot)) return RouteOutcome::HeldBack;
  stopAtSafePoint();
  // The database of the directory being reset, which is not the default
  // one when -DataDirectory names another.
  const KVRDatabaseVerdict verdict = run.effects.checkAdminDatabase(run.store);
  const WipeChoice wipe = wipeFor(route, verdict.condition);
  // A database that could not be read is not known to be damaged, and the
  // full wipe would lose a sound one for a moment's fault: the run fails
  // before anything is changed, and the next one looks again.
  if (wipe == WipeChoice::FailsBeforeTheWipe) {
    WbException::raise(StoreliftAdminDatabaseException, "%@; the data directory is left as it is",
                       verdict.reason);
  }
  const bool corrupted = wipe == WipeChoice::Full;
  if (corrupted) run.effects.warnAdminDatabaseDamaged(verdict);
  run.whack(corrupted ? WhackKind::Full : WhackKind::Keeping);
  stopAtSafePoint();
  postConflictsChangedNotification(run);
  const bool marked = markClientsForRefresh(run.store, run.effects);
  run.adminDatabase = corrupted ? ToolRun::AdminDatabase::DamagedAndWhacked
                      : marked  ? ToolRun::AdminDatabase::Kept
                                : ToolRun::AdminDatabase::Missing;
  stopAtSafePoint();
  if (!marked) {
    // Nothing to keep: whatever is left in their places goes.
    (void)ensurePathAbsent(run.files, run.store.directory(),
                           storeEntry(store_names::kAdminDatabase));
    (void)ensurePathAbsent(run.files, run.store.directory(),
                           storeEntry(store_names::kSchemaArchive));
  }
  upgradeFromVersion0ToVersionX(run,
                                marked ? AdminDatabaseLoad::LoadExisting : AdminDatabaseLoad::Skip);
  return RouteOutcome::Taken;
}

SchemaVersion upgradeFromVersion_75_ToVersion76(ToolRun& run) {
  StoreliftDebugLog("upgradeFromVersion_75_ToVersion76");
  run.files.removeItemAt(run.store.directory(), storeEntry(store_names::kCleanupTime), nullptr);
  return 76;
}
