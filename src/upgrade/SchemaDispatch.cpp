#include "upgrade/SchemaDispatch.h"

#include "admin/ClientMaintenance.h"
#include "base/WbException.h"
#include "corvane/KVRConflictManager.h"
#include "datadir/DataDirectoryWipe.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/StoreliftGlobals.h"
#include "upgrade/UpgradeFromVersion0.h"

namespace {

bool isWithin(int value, int low, int high) { return low <= value && value <= high; }

void upgradeInPlaceFrom85() {
  KVRConflictManager conflictManager(DataDirectory, 0);
  conflictManager.updateCountFile();
  KVRConflictManager::postConflictsChangedDistributedNotification();
  STORELIFT_LOG(0, "Calling unregisterPalimoClients");
  unregisterPalimoClients();
}

}  // namespace

int upgradeSchemaFromVersion(bool fileExists, int storedVersion, int& reportedVersion) {
  int reached = 0;
  if (fileExists && (storedVersion < 43 || storedVersion > 88)) {
    if (isWithin(storedVersion, 90, 97)) reportedVersion = 99;
    whackDataDirectory(true);
    reportedVersion = 0;
    reached = upgradeFromVersion0ToVersionX(false);
  } else if (!fileExists) {
    reached = resetDataDirectory();
  } else if (storedVersion == CurrentSchemaVersion) {
    return static_cast<int>(CurrentSchemaVersion);
  } else if (isWithin(storedVersion, 85, 87)) {
    upgradeInPlaceFrom85();
    return static_cast<int>(CurrentSchemaVersion);
  } else {
    int version = storedVersion;
    if (version == 58 || version == 75) {
      version = upgradeFromVersion_75_ToVersion76();
      reportedVersion = version;
    }
    reached = version <= 74 ? forceFreshInstall() : resetDataDirectory();
  }
  if (reached != CurrentSchemaVersion) {
    WbException::raise("Invalid Schema Version", "don't know how to migrate the schema (%ld, %ld)",
                       static_cast<long>(reached), CurrentSchemaVersion);
  }
  return static_cast<int>(CurrentSchemaVersion);
}
