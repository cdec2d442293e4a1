#include "corvane/KVRSqlite.h"

#include <cstring>

#include "corvane/KVRException.h"

namespace kvr::sql {

constinit const WbString KVRDatabaseException{WbString::Literal{u"KVRDatabaseException"}};

Database tryOpen(const std::string& path, int flags, int* resultCode, std::string* message,
                 const char* vfs) {
  sqlite3* raw = nullptr;
  const int rc = sqlite().open_v2(path.c_str(), &raw, flags, vfs);
  Database db(raw);
  // Extended: SQLITE_CANTOPEN alone does not tell a refused link apart.
  if (resultCode) *resultCode = db && rc != SQLITE_OK ? sqlite().extended_errcode(db.get()) : rc;
  if (rc != SQLITE_OK) {
    // "unable to open database file" alone does not tell a missing
    // permission from a failing disk.
    if (message) {
      *message = db ? sqlite().errmsg(db.get()) : sqlite().errstr(rc);
      if (const int error = db ? sqlite().system_errno(db.get()) : 0; error != 0) {
        *message += std::string(" (") + std::strerror(error) + ")";
      }
    }
    return nullptr;
  }
  sqlite().extended_result_codes(db.get(), 1);
  // Another process of the framework may hold the write lock for a moment.
  sqlite().busy_timeout(db.get(), 5000);
  return db;
}

Database open(const std::string& path, int flags) {
  std::string message;
  Database db = tryOpen(path, flags, nullptr, &message);
  if (!db) {
    KVRException::raise(KVRDatabaseException, "can't open database %s: %s", path.c_str(),
                        message.c_str());
  }
  return db;
}

void raise(sqlite3* db, std::string_view operation) {
  const std::string what(operation);
  const char* file = sqlite().db_filename(db, "main");
  KVRException::raise(KVRDatabaseException, "%s failed on %s: %s", what.c_str(),
                      file && *file ? file : "(unnamed database)", sqlite().errmsg(db));
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite().exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) raise(db, sql);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite().prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    raise(db, sql);
  }
  statement_.reset(raw);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite().bind_int64(statement_.get(), index, value) != SQLITE_OK) raise(db_, "bind");
  return *this;
}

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
  const std::string sql = sqlite().sql(statement_.get());
  sqlite().reset(statement_.get());
  raise(db_, sql);
}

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

std::string_view Statement::columnText(int column) const {
  const auto* text = sqlite().column_text(statement_.get(), column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite().column_bytes(statement_.get(), column))};
}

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
