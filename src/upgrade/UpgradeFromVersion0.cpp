#include "upgrade/UpgradeFromVersion0.h"

#include <memory>
#include <optional>
#include <vector>

#include "admin/OldAdminArchiveImport.h"
#include "corvane/KVRDataManager.h"
#include "datadir/DirectoryLayout.h"
#include "datadir/PathGuards.h"
#include "datadir/SafePoint.h"
#include "datadir/TruthSegmentDirectories.h"
#include "logging/StoreliftLog.h"

void upgradeFromVersion0ToVersionX(ToolRun& run, AdminDatabaseLoad load) {
  StoreliftDebugLog("upgradeFromVersion0ToVersionX");
  stopAtSafePoint();
  createDataDirectoryLayout(run.store, run.files);
  stopAtSafePoint();
  // Tested once: the import below may create the database, and a database it
  // made has nothing to load yet.
  const bool adminDatabaseExisted =
      entryIsAtPath(run.files, run.store.directory(), storeEntry(store_names::kAdminDatabase));
  if (!adminDatabaseExisted) importOldAdminArchive(run.store, run.effects);
  if (load == AdminDatabaseLoad::LoadExisting && adminDatabaseExisted) {
    stopAtSafePoint();
    const std::unique_ptr<KVRDataManager> manager = run.effects.openDataManager(run.store);
    // Tested just above, so the run's own changes have left it there.
    if (!manager) return;
    KVRDataManager& dataManager = *manager;
    // Only the names: the clients were read, and marked, by the pass before.
    dataManager.loadDataClasses();
    std::vector<WbString> names;
    names.reserve(dataManager.dataClasses().size());
    for (const auto& dataClass : dataManager.dataClasses()) names.push_back(dataClass->name());
    const std::optional<WbDirectoryHandle> truthSegments =
        createTruthSegmentDirectories(run.store, run.files, names);
    run.effects.createTruthSegments(dataManager, run.store, truthSegments);
  }
}
