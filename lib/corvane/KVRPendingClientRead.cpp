/*
 * Runs a deferred read at most once for a whole load: it gathers the clients in the block and
 * hands them to attach with an open connection.
 */
#include "corvane/KVRPendingClientRead.h"

#include <utility>

#include "corvane/KVRSqlite.h"

namespace kvr {

PendingClientRead::PendingClientRead(AdminDatabaseName database, LoadOwner* owner,
                                     std::weak_ptr<LoadedClients> clients, Slot slot)
    : database_(std::move(database)), owner_(owner), clients_(std::move(clients)), slot_(slot) {}

void PendingClientRead::load() {
  if (loaded_) return;
  // Set before the work, as the slots are emptied before attach, so a client asked meanwhile
  // cannot start the read again; one that raised is not repeated.
  loaded_ = true;
  const std::shared_ptr<LoadedClients> block = clients_.lock();
  clients_.reset();
  if (!block) return;
  std::vector<KVRClient*> clients;
  clients.reserve(block->objects.size());
  block->objects.forEach([&](KVRClient& client) {
    client.*slot_ = nullptr;
    clients.push_back(&client);
  });
  if (clients.empty()) return;

  sqlite3* db = owner_ ? owner_->connection() : nullptr;
  sql::Database own;
  if (!db) {
    own = openAdminDatabase(database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!own) return;
    db = own.get();
  }
  attach(db, *block, clients);
}

}  // namespace kvr
