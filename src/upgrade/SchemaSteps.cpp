#include "upgrade/SchemaSteps.h"

#include "admin/ClientMaintenance.h"
#include "corvane/KVRConflictManager.h"
#include "datadir/SafePoint.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/ToolRun.h"

// Each part is atomic and the version stays recorded until all are done, so
// a stop between two of them leaves the next run to redo them all.
void upgradeInPlaceFrom85(ToolRun& run) {
  stopAtSafePoint();
  KVRConflictManager conflictManager(run.store.directory(), 0);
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
