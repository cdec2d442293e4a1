/*
 * Fills in the display names and id numbers of one prefix load's clients in a single pass. attach
 * runs the range's walks over the clients table and matches each row to a client by rowid and
 * identifier; clients without a matching row keep their defaults.
 */
#include "corvane/KVRClientColumnLoader.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "corvane/KVRSqlite.h"

namespace kvr {

ClientColumnLoader::ClientColumnLoader(AdminDatabaseName database, LoadOwner* owner,
                                       std::weak_ptr<LoadedClients> clients, ClientIdRange range)
    : PendingClientRead(std::move(database), owner, std::move(clients),
                        &KVRClient::pendingColumns_),
      range_(std::move(range)) {}

void ClientColumnLoader::attach(sqlite3* db, LoadedClients& block,
                                const std::vector<KVRClient*>& clients) {
  // The load made its clients in rowid order.
  const auto byRowid = [](const KVRClient* client, std::int64_t rowid) {
    return client->rowid_ < rowid;
  };
  for (const ClientIdRange::Walk& walk : range_.walks()) {
    sql::Statement query(
        db, "SELECT rowid, client_id, id_number, display_name FROM clients WHERE " + walk.where);
    // The walk over the blobs has no parameters to bind.
    if (walk.ofRange) range_.bind(query);
    while (query.step()) {
      const std::int64_t rowid = query.columnInt64(0);
      // Finds the first client whose rowid is not below the row's. With clients 3, 7 and 9, row 8
      // lands on 9 and the rowid test rejects it.
      const auto found = std::lower_bound(clients.begin(), clients.end(), rowid, byRowid);
      // A row of another identifier under the rowid is another client.
      if (found == clients.end() || (*found)->rowid_ != rowid ||
          (*found)->storedClientId_ != query.columnText(1)) {
        continue;
      }
      KVRClient& client = **found;
      client.idNumber_ = query.columnInt64(2);
      // The column's bytes last only until the next step, while the client holds just a view, so
      // the block keeps a copy.
      client.storedDisplayName_ = block.text.keep(query.columnText(3));
      client.nameDecoded_ = false;
    }
  }
}

}  // namespace kvr
