#include "corvane/KVRSyncStateLoader.h"

#include <string_view>
#include <unordered_map>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRDataManager.h"
#include "corvane/KVRSqlite.h"

namespace kvr {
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

SyncStateLoader::SyncStateLoader(std::string databasePath, KVRDataManager* manager,
                                 std::vector<std::weak_ptr<KVRClient>> clients)
    : databasePath_(std::move(databasePath)), manager_(manager), clients_(std::move(clients)) {}

void SyncStateLoader::load() {
  if (loaded_) return;
  loaded_ = true;
  std::vector<std::shared_ptr<KVRClient>> clients;
  clients.reserve(clients_.size());
  for (const auto& weak : clients_) {
    if (auto client = weak.lock()) {
      client->pendingSyncStates_.reset();
      clients.push_back(std::move(client));
    }
  }
  clients_.clear();
  if (clients.empty()) return;

  sqlite3* db = manager_ ? manager_->connection() : nullptr;
  sql::Database own;
  if (!db) {
    own = openAdminDatabase(databasePath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!own) return;
    db = own.get();
  }
  attach(db, clients);
}

void SyncStateLoader::attach(sqlite3* db, const std::vector<std::shared_ptr<KVRClient>>& clients) {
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
    const WbString id = sql::stringOf(storedId);
    const auto found = byId.find(id.characters());
    return found == byId.end() ? nullptr : found->second;
  };

  // A data class name recurs once per client; decode each only once.
  std::unordered_map<std::string, WbString, TransparentHash, std::equal_to<>> names;
  std::size_t cursor = 0;
  sql::Statement stateQuery(
      db, "SELECT rowid, client_id, data_class, sync_mode FROM sync_states ORDER BY rowid");
  while (stateQuery.step()) {
    KVRClient* owner = findOwner(stateQuery.columnText(1), cursor);
    if (!owner) continue;
    const std::string_view storedClass = stateQuery.columnText(2);
    auto name = names.find(storedClass);
    if (name == names.end()) {
      name = names.emplace(std::string(storedClass), sql::stringOf(storedClass)).first;
    }
    auto state =
        std::make_shared<KVRSyncState>(name->second, static_cast<int>(stateQuery.columnInt64(3)));
    state->rowid_ = stateQuery.columnInt64(0);
    state->manager_ = manager_;
    // Clients hold a few states; one allocation instead of growing by one.
    if (owner->syncStates_.empty()) owner->syncStates_.reserve(4);
    owner->syncStates_.push_back(std::move(state));
  }
}

}  // namespace kvr
