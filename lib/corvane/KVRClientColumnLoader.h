#pragma once

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "corvane/KVRClientIdRange.h"
#include "corvane/KVRPendingClientRead.h"

namespace kvr {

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
