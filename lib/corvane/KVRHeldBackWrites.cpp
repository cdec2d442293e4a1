#include "corvane/KVRHeldBackWrites.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "corvane/KVRSqlite.h"

namespace kvr {
namespace {

using RowValue = HeldBackWrites::RowValue;

// Rowid order, and of several writes to one row only the last.
void sortKeepingLastWrite(std::vector<RowValue>& values) {
  const auto byRowid = [](const RowValue& a, const RowValue& b) { return a.rowid < b.rowid; };
  if (!std::is_sorted(values.begin(), values.end(), byRowid)) {
    std::stable_sort(values.begin(), values.end(), byRowid);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i + 1 < values.size() && values[i + 1].rowid == values[i].rowid) continue;
    values[kept++] = values[i];
  }
  values.resize(kept);
}

bool follows(const RowValue& previous, const RowValue& next) {
  return static_cast<std::uint64_t>(next.rowid) - static_cast<std::uint64_t>(previous.rowid) == 1;
}

// Writes the values as runs of consecutive rowids whose values step by a
// constant (one mode for many states, id numbers counting up), one UPDATE per
// run. A row that belongs to no run is a run of one.
void writeInRuns(sqlite3* db, std::string_view table, std::string_view column,
                 std::vector<RowValue>& values) {
  if (values.empty()) return;
  sortKeepingLastWrite(values);
  const std::string sql = "UPDATE " + std::string(table) + " SET " + std::string(column) +
                          " = ?1 + (rowid - ?2) * ?3 WHERE rowid BETWEEN ?2 AND ?4";
  sql::Statement update(db, sql);
  std::size_t start = 0;
  while (start < values.size()) {
    const RowValue& first = values[start];
    std::int64_t step = 0;
    std::size_t end = start + 1;
    if (end < values.size() && follows(first, values[end]) &&
        !__builtin_sub_overflow(values[end].value, first.value, &step)) {
      // Every value must stay first + k * step within 64 bits, or SQLite
      // would compute it in floating point.
      std::int64_t difference = 0;
      std::int64_t offset = 0;
      while (end < values.size() && follows(values[end - 1], values[end]) &&
             !__builtin_sub_overflow(values[end].value, values[end - 1].value, &difference) &&
             difference == step &&
             !__builtin_sub_overflow(values[end].value, first.value, &offset)) {
        ++end;
      }
    }
    if (end == start + 1) step = 0;
    update.bind(1, first.value).bind(2, first.rowid).bind(3, step).bind(4, values[end - 1].rowid);
    update.run();
    start = end;
  }
}

constexpr std::size_t kChangesPerInsert = 256;

std::string multiRowInsert(std::size_t rows) {
  std::string sql = "INSERT INTO client_changes (client_id, key, value) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?,?,?)" : ",(?,?,?)";
  return sql;
}

void writeChanges(sqlite3* db, const std::vector<HeldBackWrites::Change>& changes) {
  std::optional<sql::Statement> fullBatch;
  for (std::size_t start = 0; start < changes.size(); start += kChangesPerInsert) {
    const std::size_t rows = std::min(kChangesPerInsert, changes.size() - start);
    std::optional<sql::Statement> partial;
    if (rows == kChangesPerInsert && !fullBatch) fullBatch.emplace(db, multiRowInsert(rows));
    if (rows != kChangesPerInsert) partial.emplace(db, multiRowInsert(rows));
    sql::Statement& insert = rows == kChangesPerInsert ? *fullBatch : *partial;
    int parameter = 1;
    for (std::size_t i = start; i < start + rows; ++i) {
      insert.bind(parameter, changes[i].clientId);
      insert.bind(parameter + 1, changes[i].key);
      if (changes[i].value) {
        insert.bind(parameter + 2, *changes[i].value);
      } else {
        insert.bindNull(parameter + 2);
      }
      parameter += 3;
    }
    insert.run();
  }
}

constexpr std::size_t kClientsPerDelete = 256;

std::string deleteByClientIds(std::string_view table, std::size_t count) {
  std::string sql = "DELETE FROM " + std::string(table) + " WHERE client_id IN (";
  for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
  return sql + ")";
}

// Removes by identifier in batches: one statement looks up many keys in
// index order instead of one statement per key.
void deleteInBatches(sqlite3* db, std::string_view table,
                     const std::vector<std::string_view>& ids) {
  std::optional<sql::Statement> fullBatch;
  for (std::size_t start = 0; start < ids.size(); start += kClientsPerDelete) {
    const std::size_t count = std::min(kClientsPerDelete, ids.size() - start);
    std::optional<sql::Statement> partial;
    if (count == kClientsPerDelete && !fullBatch)
      fullBatch.emplace(db, deleteByClientIds(table, count));
    if (count != kClientsPerDelete) partial.emplace(db, deleteByClientIds(table, count));
    sql::Statement& remove = count == kClientsPerDelete ? *fullBatch : *partial;
    for (std::size_t i = 0; i < count; ++i) remove.bind(static_cast<int>(i + 1), ids[start + i]);
    remove.run();
  }
}

void writeRemovals(sqlite3* db, const std::vector<std::string_view>& clientIds) {
  // The states go explicitly: the cascade only runs where foreign keys are
  // switched on, and states written by others since the load go too.
  deleteInBatches(db, "sync_states", clientIds);
  deleteInBatches(db, "clients", clientIds);
}

// Whether an identifier is one of the removed ones, asked in the order of
// the state key index: a client's states stand together there, so nearly
// every answer is the identifier asked before or the next one.
class SortedIdLookup {
 public:
  explicit SortedIdLookup(std::span<const std::string_view> sortedIds) : ids_(sortedIds) {}

  bool contains(std::string_view id) {
    if (cursor_ < ids_.size() && ids_[cursor_] == id) return true;
    if (cursor_ + 1 < ids_.size() && ids_[cursor_ + 1] == id) {
      ++cursor_;
      return true;
    }
    const auto found = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (found == ids_.end() || *found != id) return false;
    cursor_ = static_cast<std::size_t>(found - ids_.begin());
    return true;
  }

 private:
  std::span<const std::string_view> ids_;
  std::size_t cursor_ = 0;
};

constexpr const char* kRemovedIdFunction = "kvr_removed_client";

void answerRemovedId(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
  const sql::SqliteLibrary& library = sql::sqlite();
  auto* lookup = static_cast<SortedIdLookup*>(library.user_data(context));
  const auto* text = library.value_text(values[0]);
  const bool removed = text != nullptr &&
                       lookup->contains({reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(library.value_bytes(values[0]))});
  library.result_int(context, removed ? 1 : 0);
}

// The removed identifiers as an SQL function of the connection while it
// lives: the states' delete tests each row it walks as it goes, where a
// look-up of the row's client in the clients table, or a walk of the state
// index of its own beforehand, costs a search or a read per state.
class RemovedIdFunction {
 public:
  RemovedIdFunction(sqlite3* db, std::span<const std::string_view> sortedIds)
      : db_(db), lookup_(sortedIds) {
    // Only the statements below may call it, never SQL stored in the database.
    if (sql::sqlite().create_function_v2(db_, kRemovedIdFunction, 1,
                                         SQLITE_UTF8 | SQLITE_DIRECTONLY, &lookup_, answerRemovedId,
                                         nullptr, nullptr, nullptr) != SQLITE_OK) {
      sql::raise(db_, "registering the removed clients' function");
    }
  }
  ~RemovedIdFunction() {
    sql::sqlite().create_function_v2(db_, kRemovedIdFunction, 1, SQLITE_UTF8, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  }
  RemovedIdFunction(const RemovedIdFunction&) = delete;
  RemovedIdFunction& operator=(const RemovedIdFunction&) = delete;

 private:
  sqlite3* db_;
  SortedIdLookup lookup_;
};

// One walk along each table's key index instead of a look-up per client.
// A state in the range whose client is not stored stays, as it does when
// the clients are named one by one. A state that names a removed client by
// its bytes goes at once; only another one (a state without its client, or
// one whose identifier's column compares other bytes as equal) needs its
// client looked up, under the column's own collation (the unary + keeps
// SQLite from turning that test into a look-up per client).
void writeRangeRemoval(sqlite3* db, const ClientIdRange& ids,
                       std::span<const std::string_view> sortedIds) {
  const std::string range = ids.condition();
  const RemovedIdFunction removed(db, sortedIds);
  sql::Statement states(
      db, "DELETE FROM sync_states WHERE " + range + " AND (" + kRemovedIdFunction +
              "(client_id) OR +client_id IN (SELECT client_id FROM clients WHERE " + range + "))");
  sql::Statement clients(db, "DELETE FROM clients WHERE " + range);
  for (sql::Statement* remove : {&states, &clients}) {
    ids.bind(*remove);
    remove->run();
  }
}

}  // namespace

void HeldBackWrites::noteSyncMode(std::int64_t syncStateRowid, std::int64_t mode) {
  syncModes_.push_back({syncStateRowid, mode});
}

void HeldBackWrites::noteIdNumber(std::int64_t clientRowid, std::int64_t idNumber) {
  idNumbers_.push_back({clientRowid, idNumber});
}

void HeldBackWrites::noteRemoval(std::string_view clientId) {
  removals_.push_back(removalText_.keep(clientId));
}

void HeldBackWrites::noteRemovalsAreRange(ClientIdRange range,
                                          std::span<const std::string_view> sortedIds) {
  removalRange_ = Range{std::move(range), sortedIds};
}

void HeldBackWrites::noteChange(std::string_view clientId, std::string_view key,
                                std::optional<std::string_view> value) {
  changes_.push_back({changeText_.keep(clientId), changeText_.keep(key),
                      value ? std::optional(changeText_.keep(*value)) : std::nullopt});
}

bool HeldBackWrites::empty() const {
  return syncModes_.empty() && idNumbers_.empty() && changes_.empty() && removals_.empty() &&
         !removalRange_;
}

void HeldBackWrites::clear() {
  syncModes_.clear();
  idNumbers_.clear();
  changes_.clear();
  changeText_ = TextArena();
  removals_.clear();
  removalText_ = TextArena();
  removalRange_.reset();
}

void HeldBackWrites::writeTo(sqlite3* db) {
  writeInRuns(db, "sync_states", "sync_mode", syncModes_);
  writeInRuns(db, "clients", "id_number", idNumbers_);
  writeChanges(db, changes_);
  if (removalRange_) {
    writeRangeRemoval(db, removalRange_->ids, removalRange_->sortedIds);
  } else {
    writeRemovals(db, removals_);
  }
}

}  // namespace kvr
