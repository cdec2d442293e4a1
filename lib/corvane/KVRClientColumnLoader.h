#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/KVRPendingClientRead.h"
#include "corvane/KVRSqlite.h"

namespace kvr {

// Where a load of one prefix's clients found them along the identifier
// index: from low up to high (without high; none: no end), and the blob
// identifiers after all text when there is an end.
struct ClientIdRange {
  std::string low;
  std::optional<std::string> high;

  // A walk along the index: its condition, and whether that is the range
  // itself (with ?1 and ?2 standing for low and high) or the blobs after it.
  struct Walk {
    std::string where;
    bool ofRange;
  };
  // The walks that find every client of the range: two rather than one OR
  // of them, which SQLite answers by gathering the rowids of both before it
  // reads any row. With no end, the range itself runs on into the blobs.
  std::vector<Walk> walks() const;
  // Binds low and high for a walk of the range.
  void bind(sql::Statement& query) const;
};

// Reads the display names and id numbers of a load of one prefix's clients
// the first time any of them is asked for either. A pass that only removes
// the clients then reads their identifiers and rowids from the identifier
// index alone, without a look-up of each client's row in the table.
//
// They are read as the database holds them then: a client whose row is gone
// by then (removed by a flush, by its manager or another) has no name and
// id number 0, as a client whose sync states are read after its removal has
// none.
class ClientColumnLoader final : public PendingClientRead {
 public:
  ClientColumnLoader(AdminDatabaseName database, LoadOwner* owner,
                     std::weak_ptr<LoadedClients> clients, ClientIdRange range);
  ~ClientColumnLoader() = default;

 private:
  void attach(sqlite3* db, LoadedClients& block, const std::vector<KVRClient*>& clients) override;

  ClientIdRange range_;
};

}  // namespace kvr
