#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"

namespace testing_support {

// A plain SQLite connection for building and inspecting fixtures; every
// failure ends the test.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& path, bool create = true);
  // Opens an existing database read-only: unlike a writable connection, it
  // refuses a hot journal instead of quietly rolling it back, so a reader
  // sees what the code under test left behind.
  struct ReadOnly {};
  TestDatabase(const std::string& path, ReadOnly);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  void exec(const std::string& sql);
  // Each row's columns as text; NULL reads as "NULL".
  std::vector<std::vector<std::string>> rows(const std::string& sql);
  // The first column of the first row.
  std::string scalar(const std::string& sql);

  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
  // For fixtures that insert many rows with bound values.
  Statement prepare(const std::string& sql);
  // Runs a prepared write once and readies it for the next bindings.
  void run(const Statement& statement);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The admin database as tests write and read it: what one holds, in the
// shape a comparison can state in full.
struct SyncState {
  std::string dataClass;
  int syncMode = 0;
  bool operator==(const SyncState&) const = default;
};
struct AdminClient {
  std::string clientId;
  std::vector<SyncState> syncStates;  // rowid order
  long idNumber = 0;
  // Nothing is NULL, which is how the framework stores an empty name.
  std::optional<std::string> displayName = std::nullopt;
  bool operator==(const AdminClient&) const = default;
};
struct Conflict {
  std::string clientId;
  bool resolved = false;
  bool operator==(const Conflict&) const = default;
};
struct AdminDatabase {
  std::vector<AdminClient> clients;  // rowid order
  // The "sync_generation" property.
  std::optional<long long> syncGeneration = std::nullopt;
  std::vector<Conflict> conflicts = {};  // rowid order
  bool operator==(const AdminDatabase&) const = default;
};
// For failure messages: a client on one line, a database a client a line.
void PrintTo(const AdminClient& client, std::ostream* out);
void PrintTo(const AdminDatabase& contents, std::ostream* out);

// The admin database schema, as the framework writes it: the text of
// support/admin-schema.sql, which the benchmark scripts read too.
const std::string& adminSchema();

// A fresh admin database at path holding contents, with the data classes its
// sync states name in the order they first appear.
void writeAdminDatabase(const std::string& path, const AdminDatabase& contents);
// The admin database at path holding contents as a writer left it when it
// was killed mid-transaction: its changed pages (every display name, all
// sync states deleted) already in the file, the originals in the hot journal
// path + "-journal". A read-write open rolls it back to contents.
void writeAdminDatabaseWithHotJournal(const std::string& path, const AdminDatabase& contents);
// Adds to the hot journal beside the database at path the record that
// SQLite writes there in a transaction over several databases: the name of
// the super-journal, which SQLite deletes once the journal is rolled back.
void nameSuperJournal(const std::string& databasePath, const std::string& superJournal);

// What the admin database at path holds, read without changing it. A sync
// state left behind by its client raises, as no framework writes one.
AdminDatabase readAdminDatabase(const std::string& path);

}  // namespace testing_support
