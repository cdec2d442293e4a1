#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "corvane/KVRPendingClientRead.h"

namespace kvr {

// Every sync state row, as a load reads them.
inline constexpr const char* kSyncStateQuery =
    "SELECT rowid, client_id, data_class, sync_mode FROM sync_states ORDER BY rowid";

// Reads the sync states of one load of the admin database the first time
// any client of that load is asked for them. A pass that never looks at
// states (unregistering clients) then skips reading and building an object
// per state row, most of what loading a large database costs.
class SyncStateLoader final : public PendingClientRead {
 public:
  SyncStateLoader(AdminDatabaseName database, LoadOwner* owner,
                  std::weak_ptr<LoadedClients> clients);
  ~SyncStateLoader() = default;

 private:
  // Each client's states in rowid order.
  void attach(sqlite3* db, LoadedClients& block, const std::vector<KVRClient*>& clients) override;
};

}  // namespace kvr
