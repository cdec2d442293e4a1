#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

class KVRClient;
class KVRDataManager;

namespace kvr {

// Reads the sync states of one load of the admin database the first time
// any client of that load is asked for them. A pass that never looks at
// states (unregistering clients) then skips reading, building and freeing
// an object per state row, most of what loading a large database costs.
class SyncStateLoader {
 public:
  SyncStateLoader(std::string databasePath, KVRDataManager* manager,
                  std::vector<std::weak_ptr<KVRClient>> clients);
  SyncStateLoader(const SyncStateLoader&) = delete;
  SyncStateLoader& operator=(const SyncStateLoader&) = delete;

  // Later reads use a connection of their own and attach to no manager.
  void managerEnded() { manager_ = nullptr; }
  // Gives every living client of the load its states, in rowid order.
  // Raises when the database cannot be read.
  void load();

 private:
  void attach(sqlite3* db, const std::vector<std::shared_ptr<KVRClient>>& clients);

  std::string databasePath_;
  KVRDataManager* manager_;
  std::vector<std::weak_ptr<KVRClient>> clients_;
  bool loaded_ = false;
};

}  // namespace kvr
