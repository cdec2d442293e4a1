#include "corvane/KVRDataManager.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRException.h"
#include "corvane/KVRHeldBackWrites.h"
#include "corvane/KVRSqlite.h"
#include "corvane/KVRSyncStateLoader.h"

using ClientList = std::vector<std::shared_ptr<KVRClient>>;

struct KVRDataManager::Impl {
  kvr::AdminDatabaseName database;
  Access access = Access::ReadWrite;
  kvr::sql::Database db;
  std::vector<std::shared_ptr<KVRDataClass>> dataClasses;
  // Callers walk allClients while they unregister: a list that was handed
  // out stays alive and unchanged, and the next call gets a fresh one.
  mutable std::shared_ptr<ClientList> clients = std::make_shared<ClientList>();
  mutable std::vector<std::shared_ptr<ClientList>> handedOut;
  mutable bool clientsChanged = false;
  // Per entry of the current list; set when the client is unregistered.
  mutable std::vector<bool> unregistered;
  // Positions in the current list by identifier, made on first need: a
  // pass that unregisters as it walks finds each client right after the
  // previous one and never needs it.
  mutable std::unordered_map<std::u16string_view, std::size_t> positions;
  std::size_t searchHint = 0;
  std::vector<std::shared_ptr<kvr::SyncStateLoader>> loaders;

  int flushDisabled = 0;
  bool inTransaction = false;
  kvr::HeldBackWrites heldBack;

  void rollBack() noexcept {
    if (inTransaction) kvr::sql::sqlite().exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
  }
};

namespace {

constexpr int kCacheKiB = 64 * 1024;

// Without create, nothing when there is no file; raises when it cannot be
// told whether there is one.
kvr::sql::Database openAdminDatabase(const kvr::AdminDatabaseName& name,
                                     KVRDataManager::Access access, bool create) {
  if (access == KVRDataManager::Access::ReadOnly && create) {
    KVRException::raise(kvr::sql::KVRDatabaseException,
                        "admin database %s was opened read-only and is not written",
                        name.shown.c_str());
  }
  // The connection never leaves the manager's thread, so SQLite's per-call
  // locking is pure cost on passes that read every row.
  const int kFlags =
      (access == KVRDataManager::Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
      SQLITE_OPEN_NOMUTEX;
  auto db = kvr::openAdminDatabase(name, create ? kFlags | SQLITE_OPEN_CREATE : kFlags);
  if (!db) return db;
  // The passes touch every row of large tables; the default cache would
  // evict pages that the flush needs again.
  kvr::sql::exec(db.get(), ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str());
  if (create) kvr::sql::createAdminSchema(db.get());
  return db;
}

}  // namespace

KVRDataManager::KVRDataManager(const WbString& dataDirectory, Access access)
    : impl_(std::make_unique<Impl>()) {
  impl_->access = access;
  impl_->database = kvr::AdminDatabaseName::inDirectoryAtPath(dataDirectory);
}

KVRDataManager::KVRDataManager(const WbDirectoryHandle& dataDirectory, Access access)
    : impl_(std::make_unique<Impl>()) {
  impl_->access = access;
  impl_->database = kvr::AdminDatabaseName::inOpenDirectory(dataDirectory);
}

KVRDataManager::~KVRDataManager() {
  impl_->rollBack();
  for (const auto& loader : impl_->loaders) loader->managerEnded();
  // Objects shared beyond the manager's life must not call back into it.
  const auto detach = [](const ClientList& clients) {
    for (const auto& client : clients) {
      client->manager_ = nullptr;
      for (const auto& state : client->syncStates_) state->manager_ = nullptr;
    }
  };
  detach(*impl_->clients);
  for (const auto& list : impl_->handedOut) detach(*list);
}

bool KVRDataManager::loadAdminDatabaseWithoutNotifications() {
  Impl& impl = *impl_;
  if (!impl.db) {
    impl.db = openAdminDatabase(impl.database, impl.access, false);
    if (!impl.db) return false;
  }
  sqlite3* db = impl.db.get();

  std::vector<std::shared_ptr<KVRDataClass>> dataClasses;
  kvr::sql::Statement classQuery(db, "SELECT name FROM data_classes ORDER BY rowid");
  while (classQuery.step()) {
    dataClasses.push_back(
        std::make_shared<KVRDataClass>(kvr::sql::stringOf(classQuery.columnText(0))));
  }

  auto clients = std::make_shared<ClientList>();
  auto block = std::make_shared<kvr::LoadedClients>();
  kvr::sql::Statement clientQuery(
      db, "SELECT rowid, client_id, id_number, display_name FROM clients ORDER BY rowid");
  while (clientQuery.step()) {
    const KVRStoredClientText text{block->text.keep(clientQuery.columnText(1)),
                                   block->text.keep(clientQuery.columnText(3))};
    auto client = kvr::LoadedClients::add(block, text);
    client->rowid_ = clientQuery.columnInt64(0);
    client->idNumber_ = clientQuery.columnInt64(2);
    client->manager_ = this;
    clients->push_back(std::move(client));
  }
  auto loader = std::make_shared<kvr::SyncStateLoader>(impl.database, this, block);
  for (const auto& client : *clients) client->pendingSyncStates_ = loader;
  impl.loaders.push_back(std::move(loader));

  impl.dataClasses = std::move(dataClasses);
  impl.handedOut.push_back(std::move(impl.clients));
  impl.clients = std::move(clients);
  impl.clientsChanged = false;
  impl.unregistered.assign(impl.clients->size(), false);
  impl.positions.clear();
  impl.searchHint = 0;
  return true;
}

const std::vector<std::shared_ptr<KVRDataClass>>& KVRDataManager::dataClasses() const {
  return impl_->dataClasses;
}

const std::vector<std::shared_ptr<KVRClient>>& KVRDataManager::allClients() const {
  Impl& impl = *impl_;
  if (impl.clientsChanged) {
    auto remaining = std::make_shared<ClientList>();
    for (std::size_t i = 0; i < impl.clients->size(); ++i) {
      if (!impl.unregistered[i]) remaining->push_back((*impl.clients)[i]);
    }
    impl.handedOut.push_back(std::move(impl.clients));
    impl.clients = std::move(remaining);
    impl.unregistered.assign(impl.clients->size(), false);
    impl.positions.clear();
    impl.searchHint = 0;
    impl.clientsChanged = false;
  }
  return *impl.clients;
}

void KVRDataManager::disableFlush() {
  Impl& impl = *impl_;
  if (impl.flushDisabled++ == 0 && impl.db && !impl.inTransaction) {
    kvr::sql::exec(impl.db.get(), "BEGIN");
    impl.inTransaction = true;
  }
}

void KVRDataManager::enableFlush() {
  Impl& impl = *impl_;
  if (impl.flushDisabled == 0) return;
  if (--impl.flushDisabled > 0) return;
  flushHeldBackWrites();
}

void KVRDataManager::flushHeldBackWrites() {
  Impl& impl = *impl_;
  try {
    if (!impl.heldBack.empty()) {
      // The framework makes the admin database on its first write.
      if (!impl.db) impl.db = openAdminDatabase(impl.database, impl.access, true);
      if (!impl.inTransaction) {
        kvr::sql::exec(impl.db.get(), "BEGIN");
        impl.inTransaction = true;
      }
      impl.heldBack.writeTo(impl.db.get());
    }
    if (impl.inTransaction) {
      kvr::sql::exec(impl.db.get(), "COMMIT");
      impl.inTransaction = false;
    }
  } catch (...) {
    impl.heldBack.clear();
    impl.rollBack();
    throw;
  }
  impl.heldBack.clear();
}

void KVRDataManager::noteWrite() {
  if (impl_->flushDisabled == 0) flushHeldBackWrites();
}

bool KVRDataManager::unregisterClientWithIdentifier(const WbString& clientId) {
  Impl& impl = *impl_;
  const ClientList& clients = *impl.clients;
  constexpr std::size_t kNearbyClients = 8;
  std::size_t position = clients.size();
  for (std::size_t i = impl.searchHint; i < clients.size() && i < impl.searchHint + kNearbyClients;
       ++i) {
    if (clients[i]->clientId() == clientId) {
      position = i;
      break;
    }
  }
  if (position == clients.size()) {
    if (impl.positions.empty()) {
      impl.positions.reserve(clients.size());
      for (std::size_t i = 0; i < clients.size(); ++i) {
        impl.positions.emplace(clients[i]->clientId().characters(), i);
      }
    }
    const auto found = impl.positions.find(clientId.characters());
    if (found == impl.positions.end()) return false;
    position = found->second;
  }
  if (impl.unregistered[position]) return false;
  impl.unregistered[position] = true;
  impl.clientsChanged = true;
  impl.searchHint = position + 1;
  impl.heldBack.noteRemoval(clients[position]->storedClientId());
  noteWrite();
  return true;
}

void KVRDataManager::noteChangesFromClient(const KVRClient& client, const WbString& key,
                                           const WbString* value) {
  impl_->heldBack.noteChange(client.storedClientId(), kvr::sql::textOf(key),
                             value ? std::optional(kvr::sql::textOf(*value)) : std::nullopt);
  noteWrite();
}

void KVRDataManager::noteSyncModeChange(KVRSyncState& state) {
  impl_->heldBack.noteSyncMode(state.rowid_, state.syncMode_);
  noteWrite();
}

void KVRDataManager::noteIdNumberChange(KVRClient& client) {
  impl_->heldBack.noteIdNumber(client.rowid_, client.idNumber_);
  noteWrite();
}

sqlite3* KVRDataManager::connection() const { return impl_->db.get(); }

WbString KVRDataManager::className() const { return "KVRDataManager"; }
