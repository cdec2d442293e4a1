#include "corvane/KVRDataManager.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "corvane/KVRException.h"
#include "corvane/KVRHeldBackWrites.h"
#include "corvane/KVRSqlite.h"

using ClientList = std::vector<std::shared_ptr<KVRClient>>;

struct KVRDataManager::Impl {
  std::string databasePath;
  kvr::sql::Database db;
  std::vector<std::shared_ptr<KVRDataClass>> dataClasses;
  // Callers walk allClients while they unregister: a list that was handed
  // out stays alive and unchanged, and the next call gets a fresh one.
  mutable std::shared_ptr<ClientList> clients = std::make_shared<ClientList>();
  mutable std::vector<std::shared_ptr<ClientList>> handedOut;
  mutable bool clientsChanged = false;
  std::unordered_map<WbString, std::shared_ptr<KVRClient>> clientsById;
  std::unordered_set<const KVRClient*> unregistered;

  int flushDisabled = 0;
  bool inTransaction = false;
  kvr::HeldBackWrites heldBack;

  void rollBack() noexcept {
    if (inTransaction) sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
  }
};

namespace {

constexpr int kCacheKiB = 64 * 1024;

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

kvr::sql::Database openAdminDatabase(const std::string& path, bool create) {
  auto db = kvr::sql::open(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
  // The passes touch every row of large tables; the default cache would
  // evict pages that the next statement needs again.
  kvr::sql::exec(db.get(), ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str());
  if (create) kvr::sql::createAdminSchema(db.get());
  return db;
}

}  // namespace

KVRDataManager::KVRDataManager(const WbString& dataDirectory)
    : dataDirectory_(dataDirectory), impl_(std::make_unique<Impl>()) {
  impl_->databasePath =
      dataDirectory.stringByAppendingPathComponent("admin.syncdb").fileSystemRepresentation();
}

KVRDataManager::~KVRDataManager() {
  impl_->rollBack();
  // Objects shared beyond the manager's life must not call back into it.
  for (const auto& client : *impl_->clients) {
    client->manager_ = nullptr;
    for (const auto& state : client->syncStates_) state->manager_ = nullptr;
  }
  for (const auto& list : impl_->handedOut) {
    for (const auto& client : *list) {
      client->manager_ = nullptr;
      for (const auto& state : client->syncStates_) state->manager_ = nullptr;
    }
  }
}

bool KVRDataManager::loadAdminDatabaseWithoutNotifications() {
  Impl& impl = *impl_;
  if (!impl.db) {
    if (!fileExists(impl.databasePath)) return false;
    impl.db = openAdminDatabase(impl.databasePath, false);
  }
  sqlite3* db = impl.db.get();

  std::vector<std::shared_ptr<KVRDataClass>> dataClasses;
  kvr::sql::Statement classQuery(db, "SELECT name FROM data_classes ORDER BY rowid");
  while (classQuery.step()) {
    dataClasses.push_back(
        std::make_shared<KVRDataClass>(kvr::sql::stringOf(classQuery.columnText(0))));
  }

  auto clients = std::make_shared<ClientList>();
  std::unordered_map<std::string, KVRClient*> byStoredId;
  kvr::sql::Statement clientQuery(
      db, "SELECT rowid, client_id, id_number, display_name FROM clients ORDER BY rowid");
  while (clientQuery.step()) {
    const std::string_view storedId = clientQuery.columnText(1);
    auto client = std::make_shared<KVRClient>(kvr::sql::stringOf(storedId),
                                              kvr::sql::stringOf(clientQuery.columnText(3)),
                                              std::vector<std::shared_ptr<KVRSyncState>>{});
    client->rowid_ = clientQuery.columnInt64(0);
    client->idNumber_ = clientQuery.columnInt64(2);
    client->manager_ = this;
    byStoredId.emplace(storedId, client.get());
    clients->push_back(std::move(client));
  }

  // A data class name recurs once per client; decode each only once.
  std::unordered_map<std::string, WbString> dataClassNames;
  kvr::sql::Statement stateQuery(
      db, "SELECT rowid, client_id, data_class, sync_mode FROM sync_states ORDER BY rowid");
  while (stateQuery.step()) {
    const auto owner = byStoredId.find(std::string(stateQuery.columnText(1)));
    if (owner == byStoredId.end()) continue;
    const std::string_view storedClass = stateQuery.columnText(2);
    auto name = dataClassNames.find(std::string(storedClass));
    if (name == dataClassNames.end()) {
      name = dataClassNames.emplace(storedClass, kvr::sql::stringOf(storedClass)).first;
    }
    auto state =
        std::make_shared<KVRSyncState>(name->second, static_cast<int>(stateQuery.columnInt64(3)));
    state->rowid_ = stateQuery.columnInt64(0);
    state->manager_ = this;
    owner->second->syncStates_.push_back(std::move(state));
  }

  impl.dataClasses = std::move(dataClasses);
  impl.handedOut.push_back(std::move(impl.clients));
  impl.clients = std::move(clients);
  impl.clientsChanged = false;
  impl.unregistered.clear();
  impl.clientsById.clear();
  for (const auto& client : *impl.clients) impl.clientsById.emplace(client->clientId(), client);
  return true;
}

const std::vector<std::shared_ptr<KVRDataClass>>& KVRDataManager::dataClasses() const {
  return impl_->dataClasses;
}

const std::vector<std::shared_ptr<KVRClient>>& KVRDataManager::allClients() const {
  Impl& impl = *impl_;
  if (impl.clientsChanged) {
    auto remaining = std::make_shared<ClientList>();
    remaining->reserve(impl.clients->size() - impl.unregistered.size());
    for (const auto& client : *impl.clients) {
      if (!impl.unregistered.contains(client.get())) remaining->push_back(client);
    }
    impl.handedOut.push_back(std::move(impl.clients));
    impl.clients = std::move(remaining);
    impl.unregistered.clear();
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
      if (!impl.db) impl.db = openAdminDatabase(impl.databasePath, true);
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
  const auto found = impl.clientsById.find(clientId);
  if (found == impl.clientsById.end()) return false;
  impl.unregistered.insert(found->second.get());
  impl.clientsChanged = true;
  impl.clientsById.erase(found);
  impl.heldBack.noteRemoval(kvr::sql::textOf(clientId));
  noteWrite();
  return true;
}

void KVRDataManager::noteChangesFromClient(const KVRClient& client, const WbString& key,
                                           const WbString* value) {
  impl_->heldBack.noteChange(kvr::sql::textOf(client.clientId()), kvr::sql::textOf(key),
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

WbString KVRDataManager::className() const { return "KVRDataManager"; }
