#include "support/CorvaneFixtures.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testing_support {

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
  for (const auto& [name, value] : values) set(name, value);
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

namespace {
sqlite3* openDatabase(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  return db;
}
}  // namespace

TestDatabase::TestDatabase(const std::string& path, bool create)
    : db_(openDatabase(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0))) {}

TestDatabase::TestDatabase(const std::string& path, ReadOnly)
    : db_(openDatabase(path, SQLITE_OPEN_READONLY)) {}

TestDatabase::~TestDatabase() { sqlite3_close_v2(db_); }

void TestDatabase::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(sql + ": " + message);
  }
}

std::vector<std::vector<std::string>> TestDatabase::rows(const std::string& sql) {
  const Statement statement = prepare(sql);
  std::vector<std::vector<std::string>> result;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
      const auto* text = sqlite3_column_text(statement.get(), column);
      row.emplace_back(text ? std::string(reinterpret_cast<const char*>(text),
                                          sqlite3_column_bytes(statement.get(), column))
                            : "NULL");
    }
    result.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  return result;
}

std::string TestDatabase::scalar(const std::string& sql) {
  const auto result = rows(sql);
  if (result.empty() || result.front().empty()) throw std::runtime_error(sql + ": no row");
  return result.front().front();
}

const char* const kAdminSchema =
    "CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL,"
    " id_number INTEGER NOT NULL DEFAULT 0, display_name TEXT);"
    "CREATE TABLE sync_states (client_id TEXT NOT NULL REFERENCES clients ON DELETE CASCADE,"
    " data_class TEXT NOT NULL, sync_mode INTEGER NOT NULL, PRIMARY KEY (client_id, data_class));"
    "CREATE TABLE data_classes (name TEXT PRIMARY KEY NOT NULL);"
    "CREATE TABLE client_changes (client_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT);"
    "CREATE TABLE conflicts (id INTEGER PRIMARY KEY, client_id TEXT NOT NULL,"
    " resolved INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE properties (key TEXT PRIMARY KEY NOT NULL, value);";

TestDatabase::Statement TestDatabase::prepare(const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }
  return Statement(raw);
}

void TestDatabase::run(const Statement& statement) {
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    throw std::runtime_error(std::string(sqlite3_sql(statement.get())) + ": " +
                             sqlite3_errmsg(db_));
  }
  sqlite3_reset(statement.get());
}

void createAdminDatabase(const std::string& path, const std::vector<FixtureClient>& clients) {
  TestDatabase db(path);
  db.exec(kAdminSchema);
  db.exec("BEGIN");
  const auto client = db.prepare("INSERT INTO clients (client_id, id_number) VALUES (?, ?)");
  const auto state =
      db.prepare("INSERT INTO sync_states (client_id, data_class, sync_mode) VALUES (?, ?, ?)");
  const auto dataClass = db.prepare("INSERT OR IGNORE INTO data_classes (name) VALUES (?)");
  for (const auto& c : clients) {
    sqlite3_bind_text(client.get(), 1, c.clientId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(client.get(), 2, c.idNumber);
    db.run(client);
    for (const auto& s : c.syncStates) {
      sqlite3_bind_text(state.get(), 1, c.clientId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(state.get(), 2, s.dataClass.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(state.get(), 3, s.syncMode);
      db.run(state);
      sqlite3_bind_text(dataClass.get(), 1, s.dataClass.c_str(), -1, SQLITE_TRANSIENT);
      db.run(dataClass);
    }
  }
  db.exec("COMMIT");
}

}  // namespace testing_support
