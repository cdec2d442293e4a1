#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/KVRClientIdRange.h"
#include "corvane/KVRLoadedObjects.h"

// Writes of the data manager that wait for the flush, kept in memory and
// then written set-wise: row-by-row statements over a large admin database
// cost several times what the same change costs as a few set-based ones.
namespace kvr {

class HeldBackWrites {
 public:
  void noteSyncMode(std::int64_t syncStateRowid, std::int64_t mode);
  void noteIdNumber(std::int64_t clientRowid, std::int64_t idNumber);
  // The bytes are copied.
  void noteRemoval(std::string_view clientId);
  // The removals noted so far are every client whose identifier's bytes lie
  // in the range, with the identifier stored as text: they are written as
  // that range, states first. A state
  // in the range goes only when it names one of the removed identifiers
  // (sortedIds, in SQLite's text order; they must outlive the write), as
  // when they are removed one by one.
  void noteRemovalsAreRange(ClientIdRange range, std::span<const std::string_view> sortedIds);
  std::size_t removalCount() const { return removals_.size(); }
  // The bytes are copied.
  void noteChange(std::string_view clientId, std::string_view key,
                  std::optional<std::string_view> value);

  bool empty() const;
  void clear();
  // Writes everything, in the order updates, changes, removals; the caller
  // owns the transaction around it. Raises on failure.
  void writeTo(sqlite3* db);

  struct RowValue {
    std::int64_t rowid;
    std::int64_t value;
  };
  // Its bytes are kept in the arena: a pass notes one change per client,
  // and a string of its own each cost an allocation for most identifiers.
  struct Change {
    std::string_view clientId;
    std::string_view key;
    std::optional<std::string_view> value;
  };

 private:
  std::vector<RowValue> syncModes_;
  std::vector<RowValue> idNumbers_;
  std::vector<Change> changes_;
  TextArena changeText_;
  // In the order noted, their bytes in the arena: a pass removes a quarter
  // of a million clients, a string each cost as many allocations.
  std::vector<std::string_view> removals_;
  TextArena removalText_;
  struct Range {
    ClientIdRange ids;
    std::span<const std::string_view> sortedIds;
  };
  std::optional<Range> removalRange_;
};

}  // namespace kvr
