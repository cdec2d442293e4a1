#include "upgrade/RebuildFlows.h"

#include "admin/ClientMaintenance.h"
#include "base/WbException.h"
#include "base/platform/WbDistributedNotificationCenter.h"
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
  if (run.dryRun) {
    run.dryRun->planNotification(PalimoConflictsChangedNotification);
    return;
  }
  const WbString object("storelift");
  WbDistributedNotificationCenter::defaultCenter().postNotificationName(
      PalimoConflictsChangedNotification, &object, nullptr, 0);
}

void planHotJournalRollback(const ToolRun& run) {
  if (!run.dryRun) return;
  const WbString adminDatabase = run.store.path(store_names::kAdminDatabase);
  if (run.dryRun->entryIsPresent(adminDatabase) && _KVRDatabaseAtPathHasHotJournal(adminDatabase)) {
    (void)run.files.removeItemAt(run.store.directory(),
                                 storeEntry(store_names::kAdminDatabaseCompanions[0]), nullptr);
  }
}

RebuildOutcome forceFreshInstall(ToolRun& run) {
  StoreliftDebugLog("forcing fresh install");
  if (run.whackNot) return RebuildOutcome::HeldBack;
  run.whack(WhackKind::Full);
  stopAtSafePoint();
  postConflictsChangedNotification(run);
  upgradeFromVersion0ToVersionX(run, AdminDatabaseLoad::Skip);
  return RebuildOutcome::Rebuilt;
}

RebuildOutcome resetDataDirectory(ToolRun& run) {
  if (run.whackNot) return RebuildOutcome::HeldBack;
  stopAtSafePoint();
  // The database of the directory being reset, which is not the default
  // one when -DataDirectory names another.
  const WbString adminDatabase = run.store.path(store_names::kAdminDatabase);
  // The run checks, and may roll back a hot journal in, the database of the
  // directory it holds, whatever the path names by now.
  const KVRDatabaseVerdict verdict = run.dryRun
                                         ? _KVRCheckAdminDatabaseAtPathReadOnly(adminDatabase)
                                         : _KVRCheckAdminDatabaseInDirectory(run.store.directory());
  // A database that could not be read is not known to be damaged, and the
  // full wipe would lose a sound one for a moment's fault: the run fails
  // before anything is changed, and the next one looks again.
  if (verdict.condition == KVRDatabaseVerdict::Condition::Unknown) {
    WbException::raise(StoreliftAdminDatabaseException, "%@; the data directory is left as it is",
                       verdict.reason);
  }
  planHotJournalRollback(run);
  const bool corrupted = verdict.condition == KVRDatabaseVerdict::Condition::Damaged;
  if (corrupted && run.dryRun) {
    run.dryRun->planWarning(WbString::stringWithFormat(
        "Admin database corrupted. Resetting data directory. (%@)", verdict.reason));
  } else if (corrupted) {
    STORELIFT_LOG_LOWER_CASE(kLogWarning, "Admin database corrupted. Resetting data directory.");
  }
  run.whack(corrupted ? WhackKind::Full : WhackKind::Keeping);
  stopAtSafePoint();
  postConflictsChangedNotification(run);
  const bool marked = markClientsForRefresh(run.store, run.dryRun);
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
  return RebuildOutcome::Rebuilt;
}

SchemaVersion upgradeFromVersion_75_ToVersion76(ToolRun& run) {
  StoreliftDebugLog("upgradeFromVersion_75_ToVersion76");
  run.files.removeItemAt(run.store.directory(), storeEntry(store_names::kCleanupTime), nullptr);
  return 76;
}
