#include "corvane/KVRAdminDatabase.h"

#include <optional>
#include <string>

#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRSqlite.h"

struct KVRAdminDatabase::Impl {
  std::string path;
  kvr::sql::Database db;
  // Prepared once per connection, not per client: an import adds a hundred
  // thousand. Declared after db so they are finalized before it closes.
  std::optional<kvr::sql::Statement> insertRow;
  std::optional<kvr::sql::Statement> insertState;
  std::optional<kvr::sql::Statement> insertClass;
  bool transactionRequested = false;
  bool inTransaction = false;

  // The file is made only when something is first written, so an admin
  // database object that is never written leaves no file behind.
  sqlite3* writableDatabase() {
    if (!db) {
      db = kvr::openAdminDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      // The schema is committed on its own: a rolled-back import must still
      // leave a sound, empty database rather than a zero-length file.
      kvr::sql::createAdminSchema(db.get());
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
  }

  void insertClient(const KVRClient& client);

  // A failed step or bind leaves a statement mid-use; it must be idle
  // before the savepoint is rolled back and ready for the next client.
  void resetStatements() noexcept {
    for (auto* statement : {&insertRow, &insertState, &insertClass}) {
      if (*statement) (*statement)->reset();
    }
  }

  void finalizeStatements() noexcept {
    insertRow.reset();
    insertState.reset();
    insertClass.reset();
  }
};

KVRAdminDatabase::KVRAdminDatabase(const WbString& path, KVRDataManager* /*dataManager*/)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = path.fileSystemRepresentation();
}

KVRAdminDatabase::~KVRAdminDatabase() { closeDatabase(); }

void KVRAdminDatabase::beginTransaction() { impl_->transactionRequested = true; }

void KVRAdminDatabase::addClient(const KVRClient& client) {
  sqlite3* db = impl_->writableDatabase();
  // A client goes in whole or not at all, also outside a transaction.
  kvr::sql::exec(db, "SAVEPOINT add_client");
  try {
    impl_->insertClient(client);
  } catch (...) {
    impl_->resetStatements();
    kvr::sql::sqlite().exec(db, "ROLLBACK TO add_client; RELEASE add_client", nullptr, nullptr,
                            nullptr);
    throw;
  }
  kvr::sql::exec(db, "RELEASE add_client");
}

// Prepared on first use rather than on opening: an admin database whose
// tables differ from the schema still takes the writes that fit it.
void KVRAdminDatabase::Impl::insertClient(const KVRClient& client) {
  sqlite3* connection = db.get();
  const std::string clientId = kvr::sql::textOf(client.clientId());
  if (!insertRow) {
    insertRow.emplace(
        connection, "INSERT INTO clients (client_id, id_number, display_name) VALUES (?1, ?2, ?3)");
  }
  insertRow->bind(1, clientId).bind(2, client.idNumber());
  if (client.displayName().empty()) {
    insertRow->bindNull(3);
  } else {
    insertRow->bind(3, kvr::sql::textOf(client.displayName()));
  }
  insertRow->run();

  if (!insertState) {
    insertState.emplace(
        connection,
        "INSERT INTO sync_states (client_id, data_class, sync_mode) VALUES (?1, ?2, ?3)");
  }
  if (!insertClass) {
    insertClass.emplace(connection, "INSERT OR IGNORE INTO data_classes (name) VALUES (?1)");
  }
  for (const auto& state : client.syncStates()) {
    const std::string dataClass = kvr::sql::textOf(state->dataClass());
    insertState->bind(1, clientId).bind(2, dataClass).bind(3, std::int64_t{state->syncMode()});
    insertState->run();
    insertClass->bind(1, dataClass);
    insertClass->run();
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
  if (impl_->inTransaction) {
    kvr::sql::exec(impl_->db.get(), "COMMIT");
    impl_->inTransaction = false;
  }
  impl_->transactionRequested = false;
}

void KVRAdminDatabase::closeDatabase() {
  impl_->rollBack();
  impl_->finalizeStatements();
  impl_->db.reset();
}

WbString KVRAdminDatabase::className() const { return "KVRAdminDatabase"; }
