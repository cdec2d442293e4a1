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
  if (!adminDatabaseExisted) importOldAdminArchive(run.store, run.files, run.dryRun);
  if (load == AdminDatabaseLoad::LoadExisting && adminDatabaseExisted) {
    stopAtSafePoint();
    // The dry run reads what the path names, as its other looks do; the run
    // reads the database of the directory it holds.
    const std::unique_ptr<KVRDataManager> manager =
        run.dryRun
            ? std::make_unique<KVRDataManager>(run.store.root(), KVRDataManager::Access::ReadOnly)
            : std::make_unique<KVRDataManager>(run.store.directory());
    KVRDataManager& dataManager = *manager;
    // Only the names: the clients were read, and marked, by the pass before.
    dataManager.loadDataClasses();
    std::vector<WbString> names;
    names.reserve(dataManager.dataClasses().size());
    for (const auto& dataClass : dataManager.dataClasses()) names.push_back(dataClass->name());
    const std::optional<WbDirectoryHandle> truthSegments =
        createTruthSegmentDirectories(run.store, run.files, names);
    if (run.dryRun) {
      // Each segment's directory was made just above, under the same names.
      for (const WbString& segment : dataManager.missingTruthSegmentsInDirectory(
               run.store.path(store_names::kTruthSegments), run.files)) {
        (void)run.files.createFileAtPath(segment, nullptr, nullptr);
      }
    } else if (truthSegments) {
      // In the TFSM just made, not at its path, which another process may
      // by now have led out of the store.
      dataManager.createTruthSegmentsIfNecessaryInDirectory(*truthSegments, run.files);
    }
  }
}
