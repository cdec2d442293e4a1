#include "admin/ClientMaintenance.h"

#include <memory>

#include "corvane/KVRDataManager.h"

void unregisterPalimoClients(const Store& store, RunEffects& effects) {
  const std::unique_ptr<KVRDataManager> manager = effects.openDataManager(store);
  if (!manager) return;
  KVRDataManager& dataManager = *manager;
  const WbString prefix(PalimoClientPrefix);
  // Only the retired vendor's clients are read; removing all of them then
  // costs one range of identifiers.
  dataManager.loadAdminDatabaseWithoutNotifications(prefix);
  dataManager.disableFlush();
  for (const auto& client : dataManager.allClients()) {
    if (client->clientIdHasPrefix(prefix)) effects.unregisterClient(dataManager, *client);
  }
  dataManager.enableFlush();
}

bool markClientsForRefresh(const Store& store, RunEffects& effects) {
  // The wipe before this pass may have taken the database in a dry run's
  // record; there is none to mark then.
  const std::unique_ptr<KVRDataManager> manager = effects.openDataManager(store);
  if (!manager) return false;
  // NO, touching nothing, only when there is no admin.syncdb; the reset then
  // clears its place. A database that could not be looked at raises instead,
  // so a moment's fault never has it removed.
  return effects.refreshEveryClient(*manager);
}
