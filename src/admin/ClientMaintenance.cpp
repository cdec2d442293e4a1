#include "admin/ClientMaintenance.h"

#include <memory>

#include "corvane/KVRDataManager.h"
#include "logging/StoreliftLog.h"

namespace {
constexpr int kRefreshSyncMode = 3;

// A dry run looks, read-only and without the lock, at whatever the path
// names; a run that holds the directory changes the database in it, even
// once its path names another store.
std::unique_ptr<KVRDataManager> dataManagerFor(const Store& store, const DryRunRecorder* dryRun) {
  return dryRun ? std::make_unique<KVRDataManager>(store.root(), KVRDataManager::Access::ReadOnly)
                : std::make_unique<KVRDataManager>(store.directory());
}

}  // namespace

void unregisterPalimoClients(const Store& store, DryRunRecorder* dryRun) {
  const std::unique_ptr<KVRDataManager> manager = dataManagerFor(store, dryRun);
  KVRDataManager& dataManager = *manager;
  dataManager.loadAdminDatabaseWithoutNotifications();
  dataManager.disableFlush();
  const WbString prefix(PalimoClientPrefix);
  for (const auto& client : dataManager.allClients()) {
    const WbString& clientId = client->clientId();
    if (clientId.hasPrefix(prefix) && dryRun) {
      dryRun->planUnregisterClient(clientId);
    } else if (clientId.hasPrefix(prefix)) {
      dataManager.unregisterClientWithIdentifier(clientId);
      STORELIFT_LOG(kLogTrace, "Unregistering client with Id: %@", clientId);
    }
  }
  dataManager.enableFlush();
}

bool markClientsForRefresh(const Store& store, DryRunRecorder* dryRun) {
  // The wipe before this pass may have taken the database in a dry run too;
  // the one still on disk is then not the run's.
  if (dryRun && !dryRun->entryIsPresent(store.path(store_names::kAdminDatabase))) return false;
  const std::unique_ptr<KVRDataManager> manager = dataManagerFor(store, dryRun);
  KVRDataManager& dataManager = *manager;
  // The load answers NO, touching nothing, only when there is no
  // admin.syncdb; the reset then clears its place. A database that could not
  // be looked at raises instead, so a moment's fault never has it removed.
  if (!dataManager.loadAdminDatabaseWithoutNotifications()) return false;
  dataManager.disableFlush();
  const WbString idNumberKey("_idNumber");
  std::int64_t idNumber = 0;
  for (const auto& client : dataManager.allClients()) {
    if (dryRun) {
      dryRun->planRefreshClient(client->clientId());
      continue;
    }
    for (const auto& state : client->syncStates()) state->setSyncMode(kRefreshSyncMode);
    ++idNumber;
    client->_setIdNumber(idNumber);
    dataManager.noteChangesFromClient(*client, idNumberKey, nullptr);
  }
  dataManager.enableFlush();
  return true;
}
