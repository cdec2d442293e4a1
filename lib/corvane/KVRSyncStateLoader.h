#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRLoadOwner.h"
#include "corvane/KVRLoadedObjects.h"

namespace kvr {

using LoadedClients = LoadedObjects<KVRClient>;

// Every sync state row, as a load reads them.
inline constexpr const char* kSyncStateQuery =
    "SELECT rowid, client_id, data_class, sync_mode FROM sync_states ORDER BY rowid";

// Reads the sync states of one load of the admin database the first time
// any client of that load is asked for them. A pass that never looks at
// states (unregistering clients) then skips reading and building an object
// per state row, most of what loading a large database costs.
class SyncStateLoader final : public PendingSyncStates {
 public:
  SyncStateLoader(AdminDatabaseName database, LoadOwner* owner,
                  std::weak_ptr<LoadedClients> clients);
  ~SyncStateLoader() = default;
  SyncStateLoader(const SyncStateLoader&) = delete;
  SyncStateLoader& operator=(const SyncStateLoader&) = delete;

  // Later reads use a connection of their own and attach to no owner.
  void ownerEnded() { owner_ = nullptr; }
  // Gives every client of the load its states, in rowid order, while any
  // of them lives. Raises when the database cannot be read.
  void load() override;

 private:
  void attach(sqlite3* db, const std::vector<KVRClient*>& clients);

  AdminDatabaseName database_;
  LoadOwner* owner_;
  std::weak_ptr<LoadedClients> clients_;
  bool loaded_ = false;
};

}  // namespace kvr
