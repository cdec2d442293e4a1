#include "upgrade/SchemaSteps.h"

#include "admin/ClientMaintenance.h"
#include "datadir/SafePoint.h"
#include "logging/StoreliftLog.h"
#include "upgrade/ToolRun.h"

// Each part is atomic and the version stays recorded until all are done, so
// a stop between two of them leaves the next run to redo them all.
void upgradeInPlaceFrom85(ToolRun& run) {
  stopAtSafePoint();
  run.effects.updateConflictCount(run.store);
  stopAtSafePoint();
  run.effects.postConflictsChanged();
  stopAtSafePoint();
  STORELIFT_LOG(kLogTrace, "Calling unregisterPalimoClients");
  unregisterPalimoClients(run.store, run.effects);
}
