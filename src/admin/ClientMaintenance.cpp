#include "admin/ClientMaintenance.h"

#include <memory>

#include "corvane/KVRDataManager.h"

void unregisterPalimoClients(const Store& store, RunEffects& effects) {
  const std::unique_ptr<KVRDataManager> manager = effects.openDataManager(store);
  if (!manager) return;
  KVRDataManager& dataManager = *manager;
  dataManager.loadAdminDatabaseWithoutNotifications();
  dataManager.disableFlush();
  const WbString prefix(PalimoClientPrefix);
  for (const auto& client : dataManager.allClients()) {
    const WbString& clientId = client->clientId();
    if (clientId.hasPrefix(prefix)) effects.unregisterClient(dataManager, clientId);
  }
  dataManager.enableFlush();
}

bool markClientsForRefresh(const Store& store, RunEffects& effects) {
  // The wipe before this pass may have taken the database in a dry run's
  // record; there is none to mark then.
  const std::unique_ptr<KVRDataManager> manager = effects.openDataManager(store);
  if (!manager) return false;
  KVRDataManager& dataManager = *manager;
  // The load answers NO, touching nothing, only when there is no
  // admin.syncdb; the reset then clears its place. A database that could not
  // be looked at raises instead, so a moment's fault never has it removed.
  if (!dataManager.loadAdminDatabaseWithoutNotifications()) return false;
  dataManager.disableFlush();
  std::int64_t idNumber = 0;
  for (const auto& client : dataManager.allClients()) {
    ++idNumber;
    effects.refreshClient(dataManager, *client, idNumber);
  }
  dataManager.enableFlush();
  return true;
}
