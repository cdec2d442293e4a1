#include "upgrade/RebuildFlows.h"

#include "admin/ClientMaintenance.h"
#include "base/WbDistributedNotificationCenter.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "corvane/KVRConflictManager.h"
#include "corvane/KVRDatabaseCheck.h"
#include "datadir/DataDirectoryWipe.h"
#include "datadir/PathGuards.h"
#include "logging/StoreliftLog.h"
#include "upgrade/StoreliftGlobals.h"
#include "upgrade/UpgradeFromVersion0.h"

namespace {
const WbString StoreliftAdminDatabaseException("StoreliftAdminDatabaseException");
}  // namespace

void postConflictsChangedNotification() {
  const WbString object("storelift");
  WbDistributedNotificationCenter::defaultCenter().postNotificationName(
      PalimoConflictsChangedNotification, &object, nullptr, 0);
}

int forceFreshInstall() {
  StoreliftDebugLog("forcing fresh install");
  if (WhackNot) return -1;
  whackDataDirectory(true);
  postConflictsChangedNotification();
  return upgradeFromVersion0ToVersionX(false);
}

int resetDataDirectory() {
  if (WhackNot) return -1;
  // The database of the directory being reset, which is not the default
  // one when -DataDirectory names another.
  const KVRDatabaseVerdict verdict =
      _KVRCheckAdminDatabaseAtPath(DataDirectory.stringByAppendingPathComponent("admin.syncdb"));
  // A database that could not be read is not known to be damaged, and the
  // full wipe would lose a sound one for a moment's fault: the run fails
  // before anything is changed, and the next one looks again.
  if (verdict.condition == KVRDatabaseVerdict::Condition::Unknown) {
    WbException::raise(StoreliftAdminDatabaseException, "%@; the data directory is left as it is",
                       verdict.reason);
  }
  const bool corrupted = verdict.condition == KVRDatabaseVerdict::Condition::Damaged;
  if (corrupted) {
    STORELIFT_LOG_FACILITY(WbString("storelift"), 3,
                           "Admin database corrupted. Resetting data directory.");
  }
  whackDataDirectory(corrupted);
  postConflictsChangedNotification();
  const bool loadAdminDatabase = markClientsForRefresh();
  if (!loadAdminDatabase) {
    ensurePathAbsent(DataDirectory.stringByAppendingPathComponent("admin.syncdb"));
    ensurePathAbsent(DataDirectory.stringByAppendingPathComponent("schemas.adminarchive"));
  }
  return upgradeFromVersion0ToVersionX(loadAdminDatabase);
}

int upgradeFromVersion_75_ToVersion76() {
  StoreliftDebugLog("upgradeFromVersion_75_ToVersion76");
  WbFileManager::defaultManager().removeItemAtPath(
      DataDirectory.stringByAppendingPathComponent("cleanup.time"), nullptr);
  return 76;
}
