#include "corvane/KVRDataManager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRClientColumnLoader.h"
#include "corvane/KVRException.h"
#include "corvane/KVRHeldBackWrites.h"
#include "corvane/KVRSqlite.h"
#include "corvane/KVRStoredIdMatcher.h"
#include "corvane/KVRSyncStateLoader.h"

using ClientList = std::vector<std::shared_ptr<KVRClient>>;

// The owner of every load's objects: they call back into it, not into the
// manager.
struct KVRDataManager::Impl final : kvr::LoadOwner {
  explicit Impl(KVRDataManager& manager) : manager(manager) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() = default;

  void noteSyncModeChange(std::int64_t stateRowid, std::int64_t mode) override {
    heldBack.noteSyncMode(stateRowid, mode);
    manager.noteWrite();
  }
  void noteIdNumberChange(std::int64_t clientRowid, std::int64_t idNumber) override {
    heldBack.noteIdNumber(clientRowid, idNumber);
    manager.noteWrite();
  }
  sqlite3* connection() const override { return db.get(); }
  // The connection of the reads, opened on first need; null when there is
  // no admin database to read (the reads never make one).
  sqlite3* existingDatabase();

  KVRDataManager& manager;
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
  std::vector<std::shared_ptr<kvr::PendingClientRead>> loaders;

  // Set by a load of one prefix's clients (see readClientsWithPrefix).
  struct PrefixLoad {
    kvr::ClientIdRange range;
    bool exact = true;
    std::size_t count = 0;
    // The identifiers found, in SQLite's text order, and the bytes they
    // point into.
    std::vector<std::string_view> sortedIds;
    std::shared_ptr<kvr::LoadedClients> block;
  };
  std::optional<PrefixLoad> prefixLoad;
  // Held-back removals of clients of that load.
  std::size_t removalsOfPrefixLoad = 0;

  // Nesting depth of disableFlush; writes go out only at 0.
  int flushDisabled = 0;
  bool inTransaction = false;
  kvr::HeldBackWrites heldBack;

  // Ignores SQLite's result and never raises, so the destructor and the flush's handler can both
  // call it. The flag is cleared even if ROLLBACK fails, as it does when SQLite has already ended
  // the transaction itself.
  void rollBack() noexcept {
    if (inTransaction) kvr::sql::sqlite().exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
  }
};

namespace {

// Given to cache_size as a negative number, which SQLite reads as KiB instead of pages: -65536 is
// 64 MiB.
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

constexpr const char* kDataClassQuery = "SELECT name FROM data_classes ORDER BY rowid";
constexpr const char* kClientQuery =
    "SELECT rowid, client_id, id_number, display_name FROM clients ORDER BY rowid";

std::vector<std::shared_ptr<KVRDataClass>> readDataClasses(sqlite3* db) {
  std::vector<std::shared_ptr<KVRDataClass>> dataClasses;
  kvr::sql::Statement classQuery(db, kDataClassQuery);
  while (classQuery.step()) {
    dataClasses.push_back(
        std::make_shared<KVRDataClass>(kvr::sql::stringOf(classQuery.columnText(0))));
  }
  return dataClasses;
}

// A client row as the load keeps it, its bytes in the load's arena.
struct StoredClientRow {
  std::int64_t rowid;
  std::int64_t idNumber;
  KVRStoredClientText text;
};

// From a statement whose first columns are those of kClientQuery.
StoredClientRow storedClientRow(const kvr::sql::Statement& query, kvr::TextArena& text) {
  return {query.columnInt64(0), query.columnInt64(2),
          KVRStoredClientText{text.keep(query.columnText(1)), text.keep(query.columnText(3))}};
}

// The smallest text above every text that starts with the prefix's bytes,
// as SQLite compares text (bytewise); none when there is no such text.
std::optional<std::string> endOfPrefixRange(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (prefix.empty()) return std::nullopt;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Rows read in identifier order into rowid order, by a radix sort of the
// rowids (their sign bit flipped, so negative ones come first): a few passes
// over a quarter of a million rows instead of the comparisons of a general
// sort. A digit that every row shares takes no pass.
void sortByRowid(std::vector<StoredClientRow>& rows) {
  const auto byRowid = [](const StoredClientRow& a, const StoredClientRow& b) {
    return a.rowid < b.rowid;
  };
  if (std::is_sorted(rows.begin(), rows.end(), byRowid)) return;
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  constexpr int kDigits = (64 + kBits - 1) / kBits;
  const auto digit = [](const StoredClientRow& row, int place) {
    const std::uint64_t key = static_cast<std::uint64_t>(row.rowid) ^ (std::uint64_t{1} << 63);
    return static_cast<std::size_t>((key >> (place * kBits)) & (kBuckets - 1));
  };
  std::vector<std::array<std::size_t, kBuckets>> counts(kDigits);
  for (const StoredClientRow& row : rows) {
    for (int place = 0; place < kDigits; ++place) ++counts[place][digit(row, place)];
  }
  std::vector<StoredClientRow> sorted(rows.size());
  for (int place = 0; place < kDigits; ++place) {
    std::array<std::size_t, kBuckets>& next = counts[place];
    if (next[digit(rows.front(), place)] == rows.size()) continue;
    std::size_t start = 0;
    for (std::size_t& count : next) start += std::exchange(count, start);
    for (const StoredClientRow& row : rows) sorted[next[digit(row, place)]++] = row;
    rows.swap(sorted);
  }
}

// The clients whose identifiers' bytes start with the prefix, in rowid
// order, read along the identifier index instead of the whole table. A
// blob identifier sorts after all text and reads as its bytes, as the full
// load reads it, so the blobs are read too. Only the rowid and identifier
// are read, which the index holds: the rest of each row waits for its first
// use (see ClientColumnLoader). Exact when what was found is every stored
// text identifier in the prefix's range and nothing else: the removal of
// all of them may then be written as that range.
KVRDataManager::Impl::PrefixLoad readClientsWithPrefix(sqlite3* db, const std::string& prefix,
                                                       kvr::TextArena& text,
                                                       std::vector<StoredClientRow>& rows) {
  KVRDataManager::Impl::PrefixLoad load;
  load.range.low = prefix;
  load.range.high = endOfPrefixRange(prefix);
  const std::string_view noName = text.keep({});
  // With an end, text bounds take in text alone and the other walk blobs
  // alone; without one, the range runs on into the blobs.
  const bool typed = !load.range.high;
  for (const kvr::ClientIdRange::Walk& walk : load.range.walks()) {
    kvr::sql::Statement query(db, std::string("SELECT rowid, client_id") +
                                      (typed ? ", typeof(client_id) = 'text'" : "") +
                                      " FROM clients WHERE " + walk.where);
    if (walk.ofRange) load.range.bind(query);
    while (query.step()) {
      const std::string_view id = query.columnText(1);
      const bool isText = typed ? query.columnInt64(2) != 0 : walk.ofRange;
      const bool hasPrefix = id.starts_with(prefix);
      if (isText != hasPrefix) load.exact = false;
      if (hasPrefix) rows.push_back({query.columnInt64(0), 0, {text.keep(id), noName}});
    }
  }
  // Read in index order, which is SQLite's text order for the text ones:
  // only a blob among them needs a sort of the identifiers.
  load.count = rows.size();
  load.sortedIds.reserve(rows.size());
  for (const StoredClientRow& row : rows) load.sortedIds.push_back(row.text.clientId);
  if (!std::is_sorted(load.sortedIds.begin(), load.sortedIds.end())) {
    std::sort(load.sortedIds.begin(), load.sortedIds.end());
  }
  // The passes walk clients in rowid order.
  sortByRowid(rows);
  return load;
}

}  // namespace

sqlite3* KVRDataManager::Impl::existingDatabase() {
  if (!db) db = openAdminDatabase(database, access, false);
  return db.get();
}

KVRDataManager::KVRDataManager(const WbString& dataDirectory, Access access)
    : impl_(std::make_unique<Impl>(*this)) {
  impl_->access = access;
  impl_->database = kvr::AdminDatabaseName::inDirectoryAtPath(dataDirectory);
}

KVRDataManager::KVRDataManager(const WbDirectoryHandle& dataDirectory, Access access)
    : impl_(std::make_unique<Impl>(*this)) {
  impl_->access = access;
  impl_->database = kvr::AdminDatabaseName::inOpenDirectory(dataDirectory);
}

KVRDataManager::~KVRDataManager() {
  impl_->rollBack();
  for (const auto& loader : impl_->loaders) loader->ownerEnded();
  // Objects shared beyond the manager's life must not call back into it.
  const auto detach = [](const ClientList& clients) {
    for (const auto& client : clients) {
      client->owner_ = nullptr;
      for (const auto& state : client->syncStates_) state->owner_ = nullptr;
    }
  };
  detach(*impl_->clients);
  for (const auto& list : impl_->handedOut) detach(*list);
}

bool KVRDataManager::loadAdminDatabaseWithoutNotifications() { return load(nullptr); }

bool KVRDataManager::loadAdminDatabaseWithoutNotifications(const WbString& clientIdPrefix) {
  const std::string prefix = kvr::sql::textOf(clientIdPrefix);
  return load(&prefix);
}

bool KVRDataManager::load(const std::string* prefix) {
  Impl& impl = *impl_;
  sqlite3* db = impl.existingDatabase();
  if (db == nullptr) return false;

  std::vector<std::shared_ptr<KVRDataClass>> dataClasses = readDataClasses(db);

  auto block = std::make_shared<kvr::LoadedClients>();
  std::vector<StoredClientRow> rows;
  std::optional<Impl::PrefixLoad> prefixLoad;
  if (prefix) {
    prefixLoad = readClientsWithPrefix(db, *prefix, block->text, rows);
    prefixLoad->block = block;
  } else {
    kvr::sql::Statement clientQuery(db, kClientQuery);
    while (clientQuery.step()) rows.push_back(storedClientRow(clientQuery, block->text));
  }
  auto clients = std::make_shared<ClientList>();
  clients->reserve(rows.size());
  for (const StoredClientRow& row : rows) {
    auto client = kvr::LoadedClients::add(block, row.text);
    client->rowid_ = row.rowid;
    client->idNumber_ = row.idNumber;
    client->owner_ = &impl;
    clients->push_back(std::move(client));
  }
  auto loader = std::make_shared<kvr::SyncStateLoader>(impl.database, &impl, block);
  for (const auto& client : *clients) client->pendingSyncStates_ = loader.get();
  block->loaders.push_back(loader);
  impl.loaders.push_back(std::move(loader));
  if (prefixLoad && !clients->empty()) {
    auto columns =
        std::make_shared<kvr::ClientColumnLoader>(impl.database, &impl, block, prefixLoad->range);
    for (const auto& client : *clients) client->pendingColumns_ = columns.get();
    block->loaders.push_back(columns);
    impl.loaders.push_back(std::move(columns));
  }

  impl.dataClasses = std::move(dataClasses);
  impl.handedOut.push_back(std::move(impl.clients));
  impl.clients = std::move(clients);
  impl.clientsChanged = false;
  impl.unregistered.assign(impl.clients->size(), false);
  impl.positions.clear();
  impl.searchHint = 0;
  impl.prefixLoad = std::move(prefixLoad);
  impl.removalsOfPrefixLoad = 0;
  return true;
}

bool KVRDataManager::loadDataClasses() {
  Impl& impl = *impl_;
  sqlite3* db = impl.existingDatabase();
  if (db == nullptr) return false;
  impl.dataClasses = readDataClasses(db);
  return true;
}

bool KVRDataManager::markEveryClient(int syncMode, const WbString& changeKey) {
  Impl& impl = *impl_;
  sqlite3* db = impl.existingDatabase();
  if (db == nullptr) return false;
  // The reads of the load, in its order and with its statements, so that a
  // database that cannot be read fails here as it fails there.
  std::vector<std::shared_ptr<KVRDataClass>> dataClasses = readDataClasses(db);
  kvr::TextArena text;
  std::vector<std::int64_t> rowids;
  std::vector<std::string_view> ids;
  kvr::sql::Statement clientQuery(db, kClientQuery);
  while (clientQuery.step()) {
    rowids.push_back(clientQuery.columnInt64(0));
    ids.push_back(text.keep(clientQuery.columnText(1)));
  }
  impl.dataClasses = std::move(dataClasses);

  disableFlush();
  // As the loader attaches states: only those of a stored client, found by
  // the identifier's bytes; with no client the states are not read at all.
  if (!ids.empty()) {
    kvr::StoredIdMatcher owners(ids);
    kvr::sql::Statement stateQuery(db, kvr::kSyncStateQuery);
    while (stateQuery.step()) {
      if (owners.find(stateQuery.columnText(1)) != kvr::StoredIdMatcher::kNone) {
        impl.heldBack.noteSyncMode(stateQuery.columnInt64(0), syncMode);
      }
    }
  }
  const std::string key = kvr::sql::textOf(changeKey);
  for (std::size_t place = 0; place < ids.size(); ++place) {
    impl.heldBack.noteIdNumber(rowids[place], static_cast<std::int64_t>(place) + 1);
    impl.heldBack.noteChange(ids[place], key, std::nullopt);
  }
  enableFlush();
  return true;
}

const std::vector<std::shared_ptr<KVRDataClass>>& KVRDataManager::dataClasses() const {
  return impl_->dataClasses;
}

// Rebuilds the list only if a client was unregistered since the last call, so many removals cost
// one copy. If the second of three clients is unregistered during a walk, the walker still sees
// three and the next call returns two.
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

// Only the outermost call begins a transaction, and only on an open connection; otherwise the
// flush opens the database and begins one. Two nested calls raise the depth to 2, so the first
// enableFlush returns at 1 and the second one flushes.
void KVRDataManager::disableFlush() {
  Impl& impl = *impl_;
  if (impl.flushDisabled++ == 0 && impl.db && !impl.inTransaction) {
    kvr::sql::exec(impl.db.get(), "BEGIN");
    impl.inTransaction = true;
  }
}

void KVRDataManager::enableFlush() {
  Impl& impl = *impl_;
  // A call without a matching disableFlush does nothing, which keeps the depth from going below 0.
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
      // Every client of an exact prefix load goes, and nothing else:
      // one range instead of every identifier.
      if (impl.prefixLoad && impl.prefixLoad->exact &&
          impl.removalsOfPrefixLoad == impl.prefixLoad->count &&
          impl.heldBack.removalCount() == impl.removalsOfPrefixLoad &&
          impl.removalsOfPrefixLoad > 0) {
        impl.heldBack.noteRemovalsAreRange(impl.prefixLoad->range, impl.prefixLoad->sortedIds);
      }
      impl.heldBack.writeTo(impl.db.get());
    }
    if (impl.inTransaction) {
      kvr::sql::exec(impl.db.get(), "COMMIT");
      impl.inTransaction = false;
    }
  } catch (...) {
    impl.heldBack.clear();
    impl.removalsOfPrefixLoad = 0;
    impl.rollBack();
    throw;
  }
  impl.heldBack.clear();
  impl.removalsOfPrefixLoad = 0;
}

void KVRDataManager::noteWrite() {
  if (impl_->flushDisabled == 0) flushHeldBackWrites();
}

bool KVRDataManager::unregisterClientWithIdentifier(const WbString& clientId) {
  Impl& impl = *impl_;
  const ClientList& clients = *impl.clients;
  constexpr std::size_t kNearbyClients = 8;
  for (std::size_t i = impl.searchHint; i < clients.size() && i < impl.searchHint + kNearbyClients;
       ++i) {
    if (clients[i]->clientId() == clientId) return unregisterClientAt(i);
  }
  if (impl.positions.empty()) {
    impl.positions.reserve(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
      impl.positions.emplace(clients[i]->clientId().characters(), i);
    }
  }
  const auto found = impl.positions.find(clientId.characters());
  if (found == impl.positions.end()) return false;
  return unregisterClientAt(found->second);
}

bool KVRDataManager::unregisterClient(const KVRClient& client) {
  Impl& impl = *impl_;
  // A pass that unregisters as it walks the list hands over the client just
  // after the previous one.
  const ClientList& clients = *impl.clients;
  if (impl.searchHint < clients.size() && clients[impl.searchHint].get() == &client) {
    return unregisterClientAt(impl.searchHint);
  }
  return unregisterClientWithIdentifier(client.clientId());
}

bool KVRDataManager::unregisterClientAt(std::size_t position) {
  Impl& impl = *impl_;
  if (impl.unregistered[position]) return false;
  impl.unregistered[position] = true;
  impl.clientsChanged = true;
  impl.searchHint = position + 1;
  // A loaded client's bytes are copied as they are, without a string of
  // their own on the way.
  const KVRClient& client = *(*impl.clients)[position];
  if (client.loaded_) {
    impl.heldBack.noteRemoval(client.storedClientId_);
  } else {
    impl.heldBack.noteRemoval(client.storedClientId());
  }
  if (impl.prefixLoad) ++impl.removalsOfPrefixLoad;
  noteWrite();
  return true;
}

// A null value is passed on as nullopt, which keeps it distinct from an empty string. The client
// need not come from a load, since storedClientId falls back to its text.
void KVRDataManager::noteChangesFromClient(const KVRClient& client, const WbString& key,
                                           const WbString* value) {
  impl_->heldBack.noteChange(client.storedClientId(), kvr::sql::textOf(key),
                             value ? std::optional(kvr::sql::textOf(*value)) : std::nullopt);
  noteWrite();
}

WbString KVRDataManager::className() const { return "KVRDataManager"; }

KVRDataClass::~KVRDataClass() = default;

WbString KVRDataClass::description() const { return name_; }

WbString KVRDataClass::className() const { return "KVRDataClass"; }
