#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/KVRSqlite.h"

namespace kvr {

// The stretch of the identifier index that holds one prefix's clients:
// from low up to high (without high; none: no end), and the blob
// identifiers after all text when there is an end.
struct ClientIdRange {
  std::string low;
  std::optional<std::string> high;

  // The range as an SQL condition on client_id, ?1 and ?2 standing for low
  // and high.
  std::string condition() const;
  // A walk along the index: its condition, and whether that is the range
  // itself or the blobs after it.
  struct Walk {
    std::string where;
    bool ofRange;
  };
  // The walks that find every client of the range: two rather than one OR
  // of them, which SQLite answers by gathering the rowids of both before it
  // reads any row. With no end, the range itself runs on into the blobs.
  std::vector<Walk> walks() const;
  // Binds low and high for a statement of the range's condition.
  void bind(sql::Statement& query) const;
};

}  // namespace kvr
