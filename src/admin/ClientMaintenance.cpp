#include "admin/ClientMaintenance.h"

#include "corvane/KVRDataManager.h"
#include "logging/StoreliftLog.h"

namespace {
constexpr int kRefreshSyncMode = 3;
}  // namespace

bool unregisterPalimoClients(const Store& store) {
  KVRDataManager dataManager(store.root());
  dataManager.loadAdminDatabaseWithoutNotifications();
  dataManager.disableFlush();
  const WbString prefix(PalimoClientPrefix);
  for (const auto& client : dataManager.allClients()) {
    const WbString& clientId = client->clientId();
    if (clientId.hasPrefix(prefix)) {
      dataManager.unregisterClientWithIdentifier(clientId);
      STORELIFT_LOG(kLogTrace, "Unregistering client with Id: %@", clientId);
    }
  }
  dataManager.enableFlush();
  return true;
}

bool markClientsForRefresh(const Store& store) {
  KVRDataManager dataManager(store.root());
  // The load answers NO, touching nothing, only when there is no
  // admin.syncdb; the reset then clears its place. A database that could not
  // be looked at raises instead, so a moment's fault never has it removed.
  if (!dataManager.loadAdminDatabaseWithoutNotifications()) return false;
  dataManager.disableFlush();
  const WbString idNumberKey("_idNumber");
  std::int64_t idNumber = 0;
  for (const auto& client : dataManager.allClients()) {
    for (const auto& state : client->syncStates()) state->setSyncMode(kRefreshSyncMode);
    ++idNumber;
    client->_setIdNumber(idNumber);
    dataManager.noteChangesFromClient(*client, idNumberKey, nullptr);
  }
  dataManager.enableFlush();
  return true;
}
