#pragma once

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRLoadOwner.h"
#include "corvane/KVRLoadedObjects.h"

namespace kvr {

using LoadedClients = LoadedObjects<KVRClient>;

// A read that a load of the admin database leaves for the first client of
// the load that asks for what it reads; until then each of those clients
// points at it through one of its pending slots. The first call gives every
// client of the load that still lives its part, through the owner's
// connection while the owner lives, else through one of its own.
class PendingClientRead : public PendingRead {
 public:
  PendingClientRead(const PendingClientRead&) = delete;
  PendingClientRead& operator=(const PendingClientRead&) = delete;

  // Later reads use a connection of their own and attach to no owner.
  void ownerEnded() { owner_ = nullptr; }
  // Raises when the database cannot be read.
  void load() final;

 protected:
  using Slot = PendingRead* KVRClient::*;
  PendingClientRead(AdminDatabaseName database, LoadOwner* owner,
                    std::weak_ptr<LoadedClients> clients, Slot slot);
  ~PendingClientRead() = default;

  // Gives the clients, in rowid order, what this read stands for.
  virtual void attach(sqlite3* db, LoadedClients& block,
                      const std::vector<KVRClient*>& clients) = 0;
  LoadOwner* owner() const { return owner_; }

 private:
  AdminDatabaseName database_;
  LoadOwner* owner_;
  std::weak_ptr<LoadedClients> clients_;
  Slot slot_;
  bool loaded_ = false;
};

}  // namespace kvr
