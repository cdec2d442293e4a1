#include "upgrade/SchemaSteps.h"

#include "admin/ClientMaintenance.h"
#include "corvane/KVRConflictManager.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/ToolRun.h"

void upgradeInPlaceFrom85(ToolRun& run) {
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
    KVRConflictManager::postConflictsChangedDistributedNotification();
  }
  STORELIFT_LOG(kLogTrace, "Calling unregisterPalimoClients");
  unregisterPalimoClients(run.store, run.dryRun);
}
