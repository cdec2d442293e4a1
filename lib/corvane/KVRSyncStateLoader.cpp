#include "corvane/KVRSyncStateLoader.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRSqlite.h"
#include "corvane/KVRStoredIdMatcher.h"

namespace kvr {
namespace {

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>()(text);
  }
};

}  // namespace

SyncStateLoader::SyncStateLoader(AdminDatabaseName database, LoadOwner* owner,
                                 std::weak_ptr<LoadedClients> clients)
    : database_(std::move(database)), owner_(owner), clients_(std::move(clients)) {}

void SyncStateLoader::load() {
  if (loaded_) return;
  loaded_ = true;
  const std::shared_ptr<LoadedClients> block = clients_.lock();
  clients_.reset();
  if (!block) return;
  std::vector<KVRClient*> clients;
  clients.reserve(block->objects.size());
  block->objects.forEach([&](KVRClient& client) {
    client.pendingSyncStates_ = nullptr;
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
  attach(db, clients);
}

void SyncStateLoader::attach(sqlite3* db, const std::vector<KVRClient*>& clients) {
  std::vector<std::string_view> ids;
  ids.reserve(clients.size());
  for (const KVRClient* client : clients) ids.push_back(client->storedClientId_);
  StoredIdMatcher owners(ids);

  // A data class name recurs once per client; decode each only once. The
  // first few names are found by comparing bytes, cheaper than hashing them
  // for every row.
  std::unordered_map<std::string, WbString, TransparentHash, std::equal_to<>> names;
  constexpr std::size_t kNamesCompared = 8;
  std::vector<std::pair<std::string_view, const WbString*>> firstNames;
  const auto className = [&](std::string_view stored) -> const WbString& {
    for (const auto& [bytes, name] : firstNames) {
      if (bytes == stored) return *name;
    }
    auto name = names.find(stored);
    if (name == names.end()) name = names.emplace(std::string(stored), sql::stringOf(stored)).first;
    // The map's nodes never move, so their keys and names stay where they are.
    if (firstNames.size() < kNamesCompared) firstNames.emplace_back(name->first, &name->second);
    return name->second;
  };
  auto states = std::make_shared<LoadedObjects<KVRSyncState>>();
  sql::Statement stateQuery(db, kSyncStateQuery);
  while (stateQuery.step()) {
    const std::size_t place = owners.find(stateQuery.columnText(1));
    if (place == StoredIdMatcher::kNone) continue;
    KVRClient* owner = clients[place];
    auto state = LoadedObjects<KVRSyncState>::add(states, className(stateQuery.columnText(2)),
                                                  static_cast<int>(stateQuery.columnInt64(3)));
    state->rowid_ = stateQuery.columnInt64(0);
    state->owner_ = owner_;
    // Clients hold a few states; one allocation instead of growing by one.
    if (owner->syncStates_.empty()) owner->syncStates_.reserve(4);
    owner->syncStates_.push_back(std::move(state));
  }
}

}  // namespace kvr
