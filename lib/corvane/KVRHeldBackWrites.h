#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes of the data manager that wait for the flush, kept in memory and
// then written set-wise: row-by-row statements over a large admin database
// cost several times what the same change costs as a few set-based ones.
namespace kvr {

class HeldBackWrites {
 public:
  void noteSyncMode(std::int64_t syncStateRowid, std::int64_t mode);
  void noteIdNumber(std::int64_t clientRowid, std::int64_t idNumber);
  void noteRemoval(std::string clientId);
  void noteChange(std::string clientId, std::string key, std::optional<std::string> value);

  bool empty() const;
  void clear();
  // Writes everything, in the order updates, changes, removals; the caller
  // owns the transaction around it. Raises on failure.
  void writeTo(sqlite3* db);

  struct RowValue {
    std::int64_t rowid;
    std::int64_t value;
  };
  struct Change {
    std::string clientId;
    std::string key;
    std::optional<std::string> value;
  };

 private:
  std::vector<RowValue> syncModes_;
  std::vector<RowValue> idNumbers_;
  std::vector<Change> changes_;
  std::vector<std::string> removals_;
};

}  // namespace kvr
