/*
 * Expresses an identifier range as SQL conditions and binds its bounds.
 */
#include "corvane/KVRClientIdRange.h"

namespace kvr {

std::string ClientIdRange::condition() const {
  return high ? "client_id >= ?1 AND client_id < ?2" : "client_id >= ?1";
}

std::vector<ClientIdRange::Walk> ClientIdRange::walks() const {
  if (!high) return {{condition(), true}};
  // X'' is the smallest blob, so this walk takes every blob and no text.
  return {{condition(), true}, {"client_id >= X''", false}};
}

void ClientIdRange::bind(sql::Statement& query) const {
  query.bind(1, low);
  if (high) query.bind(2, *high);
}

}  // namespace kvr
