#include "corvane/KVRAdminDatabase.h"

#include <string>

#include "corvane/KVRSqlite.h"

namespace {
void insertClient(sqlite3* db, const KVRClient& client);
}  // namespace

struct KVRAdminDatabase::Impl {
  std::string path;
  kvr::sql::Database db;
  bool transactionRequested = false;
  bool inTransaction = false;

  // The file is made only when something is first written, so an admin
  // database object that is never written leaves no file behind.
  sqlite3* writableDatabase() {
    if (!db) {
      db = kvr::sql::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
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
    if (inTransaction) sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
    transactionRequested = false;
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
    insertClient(db, client);
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK TO add_client; RELEASE add_client", nullptr, nullptr, nullptr);
    throw;
  }
  kvr::sql::exec(db, "RELEASE add_client");
}

namespace {
void insertClient(sqlite3* db, const KVRClient& client) {
  const std::string clientId = kvr::sql::textOf(client.clientId());
  kvr::sql::Statement insertRow(
      db, "INSERT INTO clients (client_id, id_number, display_name) VALUES (?1, ?2, ?3)");
  insertRow.bind(1, clientId).bind(2, client.idNumber());
  if (client.displayName().empty()) {
    insertRow.bindNull(3);
  } else {
    insertRow.bind(3, kvr::sql::textOf(client.displayName()));
  }
  insertRow.run();

  kvr::sql::Statement insertState(
      db, "INSERT INTO sync_states (client_id, data_class, sync_mode) VALUES (?1, ?2, ?3)");
  kvr::sql::Statement insertClass(db, "INSERT OR IGNORE INTO data_classes (name) VALUES (?1)");
  for (const auto& state : client.syncStates()) {
    const std::string dataClass = kvr::sql::textOf(state->dataClass());
    insertState.bind(1, clientId).bind(2, dataClass).bind(3, std::int64_t{state->syncMode()});
    insertState.run();
    insertClass.bind(1, dataClass);
    insertClass.run();
  }
}
}  // namespace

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
  impl_->db.reset();
}

WbString KVRAdminDatabase::className() const { return "KVRAdminDatabase"; }
