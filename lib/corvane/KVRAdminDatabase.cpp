#include "corvane/KVRAdminDatabase.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRException.h"
#include "corvane/KVRSqlite.h"

namespace {

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>()(text);
  }
};

std::string stateInsert(std::size_t rows) {
  std::string sql = "INSERT INTO sync_states (client_id, data_class, sync_mode) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?,?,?)" : ",(?,?,?)";
  return sql;
}

}  // namespace

struct KVRAdminDatabase::Impl {
  kvr::AdminDatabaseName database;
  kvr::sql::Database db;
  // Prepared once per connection, not per client: an import adds a hundred
  // thousand. Declared after db so they are finalized before it closes.
  std::optional<kvr::sql::Statement> insertRow;
  static constexpr std::size_t kStatesPerInsert = 8;
  // insertStates[n - 1] writes n states.
  std::array<std::optional<kvr::sql::Statement>, kStatesPerInsert> insertStates;
  std::optional<kvr::sql::Statement> insertClass;
  std::optional<kvr::sql::Statement> savepoint;
  std::optional<kvr::sql::Statement> release;
  bool transactionRequested = false;
  bool inTransaction = false;
  bool allOrNothing = false;
  // An all-or-nothing transaction was rolled back by a failed write.
  bool abandoned = false;
  // Data classes this transaction has written or found: no other writer can
  // remove one before it ends, so a class named again needs no statement.
  // Forgotten at every rollback, which may undo one of the writes.
  std::unordered_set<std::string, TransparentHash, std::equal_to<>> classesWritten;
  // The stored bytes of the data class names met so far. A few names recur
  // in every client, and encoding each state's name again cost as much as
  // binding it.
  struct EncodedName {
    std::u16string characters;
    std::string bytes;
  };
  std::vector<EncodedName> encodedNames;

  const std::string& storedName(const WbString& name);

  // The file is made only when something is first written, so an admin
  // database object that is never written leaves no file behind.
  void requireNotAbandoned() const {
    if (abandoned) {
      KVRException::raise(kvr::sql::KVRDatabaseException,
                          "admin database %s: the transaction was rolled back by a failed write",
                          database.shown.c_str());
    }
  }

  sqlite3* writableDatabase() {
    requireNotAbandoned();
    if (!db) {
      // Kept only once set up: a connection that failed here would otherwise
      // serve the next write without its schema.
      kvr::sql::Database opened =
          kvr::openAdminDatabase(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      // An import writes clients and states by turns, in the archive's order,
      // into two tables and their indexes. A cache smaller than what it
      // writes spills dirty index pages to the file in mid-transaction and
      // writes each of them many times over: at a million clients that was
      // half of the import. 512 MiB holds the whole of such an import; the
      // cache only grows as pages are used, and the decoded archive it is
      // written from takes several times as much.
      kvr::sql::exec(opened.get(), "PRAGMA cache_size = -524288");
      // Every client goes in under a savepoint, whose journal holds the
      // pages that client changed. Once one client's outgrew SQLite's 64 KiB
      // in memory, the journal became a temporary file for the rest of the
      // transaction: five page writes to it for every client after, half of
      // an import of a million clients. Held in memory, it is emptied at
      // each release and stays the size of one client's changes.
      kvr::sql::exec(opened.get(), "PRAGMA temp_store = MEMORY");
      // The schema is committed on its own: a rolled-back import must still
      // leave a sound, empty database rather than a zero-length file.
      kvr::sql::createAdminSchema(opened.get());
      db = std::move(opened);
    }
    if (transactionRequested && !inTransaction) {
      kvr::sql::exec(db.get(), "BEGIN IMMEDIATE");
      inTransaction = true;
    }
    return db.get();
  }

  void rollBack() noexcept {
    if (inTransaction) kvr::sql::sqlite().exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
    transactionRequested = false;
    allOrNothing = false;
    classesWritten.clear();
  }

  // Writes a client whole, under a savepoint of its own unless the
  // transaction is all or nothing.
  template <typename Insert>
  void addWhole(Insert insert);
  void insertClient(const KVRClient& client);
  // The client's row and its states' (each given by stateAt(i) as its name's
  // stored bytes and its mode); an empty name is stored as NULL.
  template <typename StateAt>
  void insertRows(std::string_view clientId, std::int64_t idNumber, std::string_view displayName,
                  std::size_t stateCount, StateAt stateAt);

  // A failed step or bind leaves a statement mid-use; it must be idle
  // before the savepoint is rolled back and ready for the next client.
  void resetStatements() noexcept {
    for (auto* statement : {&insertRow, &insertClass, &savepoint, &release}) {
      if (*statement) (*statement)->reset();
    }
    for (auto& statement : insertStates) {
      if (statement) statement->reset();
    }
  }

  void finalizeStatements() noexcept {
    insertRow.reset();
    for (auto& statement : insertStates) statement.reset();
    insertClass.reset();
    savepoint.reset();
    release.reset();
  }
};

KVRAdminDatabase::KVRAdminDatabase(const WbString& path, KVRDataManager* /*dataManager*/)
    : impl_(std::make_unique<Impl>()) {
  impl_->database = kvr::AdminDatabaseName::atPath(path.fileSystemRepresentation());
}

KVRAdminDatabase::KVRAdminDatabase(const WbDirectoryHandle& dataDirectory,
                                   KVRDataManager* /*dataManager*/)
    : impl_(std::make_unique<Impl>()) {
  impl_->database = kvr::AdminDatabaseName::inOpenDirectory(dataDirectory);
}

KVRAdminDatabase::~KVRAdminDatabase() { closeDatabase(); }

void KVRAdminDatabase::beginTransaction() {
  impl_->transactionRequested = true;
  impl_->allOrNothing = false;
  impl_->abandoned = false;
}

void KVRAdminDatabase::beginAllOrNothingTransaction() {
  beginTransaction();
  impl_->allOrNothing = true;
}

template <typename Insert>
void KVRAdminDatabase::Impl::addWhole(Insert insert) {
  sqlite3* connection = writableDatabase();
  if (allOrNothing && inTransaction) {
    try {
      insert();
    } catch (...) {
      resetStatements();
      rollBack();
      abandoned = true;
      throw;
    }
    return;
  }
  // A client goes in whole or not at all, also outside a transaction. The
  // savepoint's statements are prepared once, as the inserts are.
  if (!savepoint) savepoint.emplace(connection, "SAVEPOINT add_client");
  if (!release) release.emplace(connection, "RELEASE add_client");
  savepoint->run();
  try {
    insert();
  } catch (...) {
    resetStatements();
    kvr::sql::sqlite().exec(connection, "ROLLBACK TO add_client; RELEASE add_client", nullptr,
                            nullptr, nullptr);
    classesWritten.clear();
    throw;
  }
  release->run();
}

void KVRAdminDatabase::addClient(const KVRClient& client) {
  impl_->addWhole([&] { impl_->insertClient(client); });
}

void KVRAdminDatabase::addClient(std::string_view clientId, std::string_view displayName,
                                 std::span<const StoredSyncState> states) {
  impl_->addWhole([&] {
    impl_->insertRows(clientId, 0, displayName, states.size(), [&](std::size_t i) {
      return std::pair<std::string_view, int>(states[i].dataClass, states[i].syncMode);
    });
  });
}

const std::string& KVRAdminDatabase::Impl::storedName(const WbString& name) {
  static constexpr std::size_t kNamesKept = 16;
  for (const EncodedName& known : encodedNames) {
    if (known.characters == name.characters()) return known.bytes;
  }
  // Past a few names they no longer recur: the list stays short to search.
  if (encodedNames.size() == kNamesKept) encodedNames.pop_back();
  encodedNames.insert(encodedNames.begin(),
                      {std::u16string(name.characters()), kvr::sql::textOf(name)});
  return encodedNames.front().bytes;
}

// Prepared on first use rather than on opening: an admin database whose
// tables differ from the schema still takes the writes that fit it.
void KVRAdminDatabase::Impl::insertClient(const KVRClient& client) {
  const std::string clientId = kvr::sql::textOf(client.clientId());
  const std::string displayName = kvr::sql::textOf(client.displayName());
  const auto& states = client.syncStates();
  insertRows(clientId, client.idNumber(), displayName, states.size(), [&](std::size_t i) {
    return std::pair<std::string_view, int>(storedName(states[i]->dataClass()),
                                            states[i]->syncMode());
  });
}

template <typename StateAt>
void KVRAdminDatabase::Impl::insertRows(std::string_view clientId, std::int64_t idNumber,
                                        std::string_view displayName, std::size_t stateCount,
                                        StateAt stateAt) {
  sqlite3* connection = db.get();
  if (!insertRow) {
    insertRow.emplace(
        connection, "INSERT INTO clients (client_id, id_number, display_name) VALUES (?1, ?2, ?3)");
  }
  insertRow->bind(1, clientId).bind(2, idNumber);
  if (displayName.empty()) {
    insertRow->bindNull(3);
  } else {
    insertRow->bind(3, displayName);
  }
  insertRow->run();

  if (!insertClass) {
    insertClass.emplace(connection, "INSERT OR IGNORE INTO data_classes (name) VALUES (?1)");
  }
  // The states go in statements of up to kStatesPerInsert rows: most
  // clients hold a few, and one statement each costs as much again as the
  // rows it writes.
  for (std::size_t start = 0; start < stateCount; start += kStatesPerInsert) {
    const std::size_t count = std::min(kStatesPerInsert, stateCount - start);
    std::optional<kvr::sql::Statement>& insert = insertStates[count - 1];
    if (!insert) insert.emplace(connection, stateInsert(count));
    int parameter = 1;
    for (std::size_t i = start; i < start + count; ++i) {
      const auto [dataClass, syncMode] = stateAt(i);
      insert->bind(parameter, clientId)
          .bind(parameter + 1, dataClass)
          .bind(parameter + 2, std::int64_t{syncMode});
      parameter += 3;
      if (!inTransaction || !classesWritten.contains(dataClass)) {
        insertClass->bind(1, dataClass);
        insertClass->run();
        if (inTransaction) classesWritten.emplace(dataClass);
      }
    }
    insert->run();
  }
}

void KVRAdminDatabase::setSyncGeneration(std::uint32_t generation) {
  sqlite3* db = impl_->writableDatabase();
  kvr::sql::Statement upsert(db,
                             "INSERT INTO properties (key, value) VALUES ('sync_generation', ?1)"
                             " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  upsert.bind(1, std::int64_t{generation});
  upsert.run();
}

void KVRAdminDatabase::commitTransaction() {
  impl_->requireNotAbandoned();
  if (impl_->inTransaction) {
    kvr::sql::exec(impl_->db.get(), "COMMIT");
    impl_->inTransaction = false;
    impl_->classesWritten.clear();
  }
  impl_->transactionRequested = false;
}

void KVRAdminDatabase::closeDatabase() {
  impl_->rollBack();
  impl_->finalizeStatements();
  impl_->db.reset();
}

WbString KVRAdminDatabase::className() const { return "KVRAdminDatabase"; }
