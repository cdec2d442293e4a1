#include "corvane/KVRSyncStateLoader.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
    : PendingClientRead(std::move(database), owner, std::move(clients),
                        &KVRClient::pendingSyncStates_) {}

void SyncStateLoader::attach(sqlite3* db, LoadedClients& /*block*/,
                             const std::vector<KVRClient*>& clients) {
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
    KVRClient* client = clients[place];
    auto state = LoadedObjects<KVRSyncState>::add(states, className(stateQuery.columnText(2)),
                                                  static_cast<int>(stateQuery.columnInt64(3)));
    state->rowid_ = stateQuery.columnInt64(0);
    state->owner_ = owner();
    // Clients hold a few states; one allocation instead of growing by one.
    if (client->syncStates_.empty()) client->syncStates_.reserve(4);
    client->syncStates_.push_back(std::move(state));
  }
}

}  // namespace kvr
