#include "upgrade/UpgradeFromVersion0.h"

#include <vector>

#include "admin/OldAdminArchiveImport.h"
#include "base/WbFileManager.h"
#include "corvane/KVRDataManager.h"
#include "datadir/PathGuards.h"
#include "datadir/TruthSegmentDirectories.h"
#include "logging/StoreliftLog.h"
#include "upgrade/StoreliftGlobals.h"

int upgradeFromVersion0ToVersionX(bool loadAdminDatabase) {
  WbFileManager& fileManager = WbFileManager::defaultManager();
  StoreliftDebugLog("upgradeFromVersion0ToVersionX");
  createDataDirectoryLayout();
  // Tested once: the import below may create the database, and a database it
  // made has nothing to load yet.
  const bool adminDatabaseExisted =
      fileManager.fileExistsAtPath(DataDirectory.stringByAppendingPathComponent("admin.syncdb"));
  if (!adminDatabaseExisted) importOldAdminArchive();
  if (loadAdminDatabase && adminDatabaseExisted) {
    KVRDataManager dataManager(DataDirectory);
    dataManager.loadAdminDatabaseWithoutNotifications();
    std::vector<WbString> names;
    names.reserve(dataManager.dataClasses().size());
    for (const auto& dataClass : dataManager.dataClasses()) names.push_back(dataClass->name());
    createTruthSegmentDirectories(names);
    dataManager.createTruthSegmentsIfNecessaryInDirectory(
        DataDirectory.stringByAppendingPathComponent("TFSM"), fileManager);
  }
  return static_cast<int>(CurrentSchemaVersion);
}
