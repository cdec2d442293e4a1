#include "corvane/KVRDataManager.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>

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
  // Per entry of the current list; set when the client is unregistered.
  mutable std::vector<bool> unregistered;
  // Positions in the current list by identifier, made on first need: a
  // pass that unregisters as it walks finds each client right after the
  // previous one and never needs it.
  mutable std::unordered_map<std::u16string_view, std::size_t> positions;
  std::size_t searchHint = 0;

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
  // The connection never leaves the manager's thread, so SQLite's per-call
  // locking is pure cost on passes that read every row.
  auto db = kvr::sql::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                                     (create ? SQLITE_OPEN_CREATE : 0));
  // The passes touch every row of large tables; the default cache would
  // evict pages that the flush needs again.
  kvr::sql::exec(db.get(), ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str());
  kvr::sql::exec(db.get(), "PRAGMA mmap_size = 268435456");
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
  kvr::sql::Statement clientQuery(
      db, "SELECT rowid, client_id, id_number, display_name FROM clients ORDER BY rowid");
  while (clientQuery.step()) {
    auto client = std::make_shared<KVRClient>(kvr::sql::stringOf(clientQuery.columnText(1)),
                                              kvr::sql::stringOf(clientQuery.columnText(3)),
                                              std::vector<std::shared_ptr<KVRSyncState>>{});
    client->rowid_ = clientQuery.columnInt64(0);
    client->idNumber_ = clientQuery.columnInt64(2);
    client->manager_ = this;
    clients->push_back(std::move(client));
  }
  attachSyncStates(db, *clients);

  impl.dataClasses = std::move(dataClasses);
  impl.handedOut.push_back(std::move(impl.clients));
  impl.clients = std::move(clients);
  impl.clientsChanged = false;
  impl.unregistered.assign(impl.clients->size(), false);
  impl.positions.clear();
  impl.searchHint = 0;
  return true;
}

namespace {

// Stored identifiers are nearly always ASCII; compare those without
// decoding them.
bool storedTextEquals(std::string_view stored, std::u16string_view text) {
  if (stored.size() != text.size()) {
    if (stored.size() < text.size()) return false;
    return WbString(stored).characters() == text;
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stored[i]);
    if (byte >= 0x80) return WbString(stored).characters() == text;
    if (byte != text[i]) return false;
  }
  return true;
}

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>()(text);
  }
};

}  // namespace

void KVRDataManager::attachSyncStates(sqlite3* db,
                                      const std::vector<std::shared_ptr<KVRClient>>& clients) {
  // States are written client by client, so in rowid order they nearly
  // always belong to the client of the state before or to the next one.
  std::unordered_map<std::u16string_view, KVRClient*> byId;
  const auto findOwner = [&](std::string_view storedId, std::size_t& cursor) -> KVRClient* {
    for (std::size_t candidate = cursor; candidate < clients.size() && candidate <= cursor + 1;
         ++candidate) {
      if (storedTextEquals(storedId, clients[candidate]->clientId().characters())) {
        cursor = candidate;
        return clients[candidate].get();
      }
    }
    if (byId.empty()) {
      for (const auto& client : clients)
        byId.emplace(client->clientId().characters(), client.get());
    }
    const WbString id = kvr::sql::stringOf(storedId);
    const auto found = byId.find(id.characters());
    return found == byId.end() ? nullptr : found->second;
  };

  // A data class name recurs once per client; decode each only once.
  std::unordered_map<std::string, WbString, TransparentHash, std::equal_to<>> names;
  std::size_t cursor = 0;
  kvr::sql::Statement stateQuery(
      db, "SELECT rowid, client_id, data_class, sync_mode FROM sync_states ORDER BY rowid");
  while (stateQuery.step()) {
    KVRClient* owner = findOwner(stateQuery.columnText(1), cursor);
    if (!owner) continue;
    const std::string_view storedClass = stateQuery.columnText(2);
    auto name = names.find(storedClass);
    if (name == names.end()) {
      name = names.emplace(std::string(storedClass), kvr::sql::stringOf(storedClass)).first;
    }
    auto state =
        std::make_shared<KVRSyncState>(name->second, static_cast<int>(stateQuery.columnInt64(3)));
    state->rowid_ = stateQuery.columnInt64(0);
    state->manager_ = this;
    // Clients hold a few states; one allocation instead of growing by one.
    if (owner->syncStates_.empty()) owner->syncStates_.reserve(4);
    owner->syncStates_.push_back(std::move(state));
  }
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
