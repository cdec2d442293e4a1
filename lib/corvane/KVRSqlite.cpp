/*
 * Opens SQLite databases under a time limit and runs prepared statements on them, turning SQLite's
 * result codes into exceptions. A connection comes from tryOpen, which refuses stored SQL, then
 * sets the busy timeout and the progress handler before handing it out; open does the same but
 * raises. Statement binds, steps and resets on that connection. Failures after opening go through
 * raise, which reads the message from the connection's handle, so it has to run before another
 * call there replaces it.
 */
#include "corvane/KVRSqlite.h"

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "base/WbStopRequest.h"

#include "corvane/KVRException.h"

namespace kvr::sql {

namespace {

// Between two looks at the clock and the stop request; a few microseconds
// of SQL.
constexpr int kProgressInterval = 1000;

// Turned into a deadline when a connection is made, so a new value moves the deadline of later
// connections only.
std::chrono::milliseconds timeLimit = kTimeLimit;

struct DatabaseCloser {
  void operator()(sqlite3* db) const noexcept { sqlite().close_v2(db); }
};

// Answers whether SQLite should interrupt the statement that is running.
int interruptWhenDue(void* deadline) {
  // Nonzero interrupts. The deadline belongs to the connection, not the statement: time counts
  // from opening, idle time included.
  return wb::stopRequested() ||
         std::chrono::steady_clock::now() >
             *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
}

// SQLite's text for a failure to open, with what lay behind it.
std::string openFailure(sqlite3* db, int rc, const FaultWatchingVfs& files) {
  // A refusal by the file layer says more than SQLite's general text, so it wins. Without a handle
  // only the result code is left to describe.
  if (!files.refusal().empty()) return files.refusal();
  std::string message = db ? sqlite().errmsg(db) : sqlite().errstr(rc);
  if (const int error = db ? sqlite().system_errno(db) : 0; error != 0) {
    message += std::string(" (") + std::strerror(error) + ")";
  }
  return message;
}

// The SQL that a database holds never runs: of the options below, only a
// view or a trigger could execute it, and untrusted, the schema's
// expressions call no function with side effects.
bool refuseStoredSql(sqlite3* db) {
  // Each call asks for 0 and reads the resulting state back. The start values, 1 here and 0 for
  // defensive, make an option that reports nothing count as not applied.
  for (const int option : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                           SQLITE_DBCONFIG_TRUSTED_SCHEMA}) {
    int now = 1;
    if (sqlite().db_config(db, option, 0, &now) != SQLITE_OK || now != 0) return false;
  }
  int defensive = 0;
  return sqlite().db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) == SQLITE_OK &&
         defensive == 1;
}

}  // namespace

// Lives on the heap because SQLite keeps pointers into it (the deadline, for one): moving a
// Database moves only the pointer to it, and these addresses stay valid.
struct Database::Connection {
  FaultWatchingVfs files;
  std::chrono::steady_clock::time_point deadline;
  // Last: closed before what watches it.
  std::unique_ptr<sqlite3, DatabaseCloser> db;

  explicit Connection(FaultWatchingVfs::Writes writes)
      : files(writes), deadline(std::chrono::steady_clock::now() + timeLimit) {}
};

Database::Database() noexcept = default;
// Lets tryOpen return nullptr for a failure.
Database::Database(std::nullptr_t) noexcept {}
Database::Database(std::unique_ptr<Connection> connection) noexcept
    : connection_(std::move(connection)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

sqlite3* Database::get() const noexcept { return connection_ ? connection_->db.get() : nullptr; }
void Database::reset() noexcept { connection_.reset(); }
// Needs an open connection; get() is the one that may be asked of an empty Database.
const FaultWatchingVfs& Database::files() const { return connection_->files; }

void setTimeLimitForTesting(std::chrono::milliseconds limit) { timeLimit = limit; }

Database tryOpen(const std::string& path, int flags, int* resultCode, std::string* message) {
  // A read-only open becomes a read-write one whose writes stay in memory. The create flag is
  // dropped, so looking at a missing file fails instead of making one.
  const bool look = (flags & SQLITE_OPEN_READONLY) != 0;
  if (look) flags = (flags & ~(SQLITE_OPEN_READONLY | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READWRITE;
  auto connection = std::make_unique<Database::Connection>(look ? FaultWatchingVfs::Writes::InMemory
                                                                : FaultWatchingVfs::Writes::ToDisk);
  sqlite3* raw = nullptr;
  int rc = sqlite().open_v2(path.c_str(), &raw, flags, connection->files.name());
  // Owned before the result is checked: SQLite usually hands back a handle even when opening
  // fails, and it must still be closed.
  connection->db.reset(raw);
  sqlite3* db = connection->db.get();
  if (rc == SQLITE_OK && !refuseStoredSql(db)) {
    rc = SQLITE_ERROR;
    if (message) *message = "SQLite cannot turn off the SQL stored in a database";
    if (resultCode) *resultCode = rc;
    return nullptr;
  }
  // Extended: SQLITE_CANTOPEN alone does not tell a refused link apart.
  if (resultCode) *resultCode = db && rc != SQLITE_OK ? sqlite().extended_errcode(db) : rc;
  if (rc != SQLITE_OK) {
    // "unable to open database file" alone does not tell a missing
    // permission from a failing disk.
    if (message) *message = openFailure(db, rc, connection->files);
    return nullptr;
  }
  sqlite().extended_result_codes(db, 1);
  // Another process of the framework may hold the write lock for a moment.
  sqlite().busy_timeout(db, 5000);
  sqlite().progress_handler(db, kProgressInterval, interruptWhenDue, &connection->deadline);
  // The WAL index of a connection that writes to memory stays in its memory
  // (see FaultWatchingVfs), and closing it has nothing to write back.
  if (look) {
    int unused = 0;
    if (sqlite().db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &unused) != SQLITE_OK ||
        sqlite().exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
      if (resultCode) *resultCode = sqlite().extended_errcode(db);
      if (message) *message = openFailure(db, rc, connection->files);
      return nullptr;
    }
  }
  return Database(std::move(connection));
}

// Never returns an empty Database: a failure raises with the path and the reason.
Database open(const std::string& path, int flags) {
  std::string message;
  Database db = tryOpen(path, flags, nullptr, &message);
  if (!db) {
    KVRException::raise(KVRDatabaseException, "can't open database %s: %s", path.c_str(),
                        message.c_str());
  }
  return db;
}

std::string failureOf(sqlite3* db) {
  std::string text = sqlite().errmsg(db);
  // The low byte of an extended code is its primary code, so every variant of an interrupt
  // matches: 266, a read error, gives 10, the general I/O error.
  if ((sqlite().extended_errcode(db) & 0xff) == SQLITE_INTERRUPT) {
    return text +
           (wb::stopRequested()
                ? " (the run was asked to stop)"
                : " (its SQL ran past the limit of " +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()) +
                      " seconds)");
  }
  if (const FaultWatchingVfs* files = FaultWatchingVfs::of(db)) {
    if (!files->refusal().empty()) return text + " (" + files->refusal() + ")";
    if (!files->firstFault().empty()) return text + " (" + files->firstFault() + ")";
  }
  return text;
}

void raise(sqlite3* db, std::string_view operation) {
  const std::string what(operation);
  // In-memory and temporary databases have an empty file name.
  const char* file = sqlite().db_filename(db, "main");
  KVRException::raise(KVRDatabaseException, "%s failed on %s: %s", what.c_str(),
                      file && *file ? file : "(unnamed database)", failureOf(db).c_str());
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite().exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) raise(db, sql);
}

// The length is passed, so the view needs no terminating zero. Only the first statement of the
// text is compiled; scripts of several belong in exec.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite().prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    raise(db, sql);
  }
  statement_.reset(raw);
}

// Parameters count from 1. A statement that has been stepped must be reset before it is bound
// again, or SQLite refuses.
Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite().bind_int64(statement_.get(), index, value) != SQLITE_OK) raise(db_, "bind");
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the text may go once this returns. A view with
// a null pointer binds NULL, not an empty string.
Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite().bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                           SQLITE_UTF8) != SQLITE_OK) {
    raise(db_, "bind");
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite().bind_null(statement_.get(), index) != SQLITE_OK) raise(db_, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite().step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The SQL is copied first for the message. The reset ends the failed statement and leaves its
  // error on the connection, where raise reads it.
  const std::string sql = sqlite().sql(statement_.get());
  sqlite().reset(statement_.get());
  raise(db_, sql);
}

// Rows are passed over. The closing reset clears the bindings too, so a reused statement needs all
// its parameters bound again; one left out would be NULL.
void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite().reset(statement_.get());
  sqlite().clear_bindings(statement_.get());
}

std::int64_t Statement::columnInt64(int column) const {
  return sqlite().column_int64(statement_.get(), column);
}

// The view points into the statement's memory and ends with the next step or reset. The length is
// asked after the text, since fetching the text may convert the value. NULL and empty text both
// come back empty.
std::string_view Statement::columnText(int column) const {
  const auto* text = sqlite().column_text(statement_.get(), column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite().column_bytes(statement_.get(), column))};
}

// Existing tables stay as they are, even with other columns. Clients and sync_states must keep
// their implicit rowid, by which HeldBackWrites addresses its updates.
void createAdminSchema(sqlite3* db) {
  exec(db,
       "CREATE TABLE IF NOT EXISTS clients (client_id TEXT PRIMARY KEY NOT NULL,"
       " id_number INTEGER NOT NULL DEFAULT 0, display_name TEXT);"
       "CREATE TABLE IF NOT EXISTS sync_states (client_id TEXT NOT NULL"
       " REFERENCES clients ON DELETE CASCADE, data_class TEXT NOT NULL,"
       " sync_mode INTEGER NOT NULL, PRIMARY KEY (client_id, data_class));"
       "CREATE TABLE IF NOT EXISTS data_classes (name TEXT PRIMARY KEY NOT NULL);"
       "CREATE TABLE IF NOT EXISTS client_changes (client_id TEXT NOT NULL,"
       " key TEXT NOT NULL, value TEXT);"
       "CREATE TABLE IF NOT EXISTS conflicts (id INTEGER PRIMARY KEY,"
       " client_id TEXT NOT NULL, resolved INTEGER NOT NULL DEFAULT 0);"
       "CREATE TABLE IF NOT EXISTS properties (key TEXT PRIMARY KEY NOT NULL, value);");
}

}  // namespace kvr::sql
