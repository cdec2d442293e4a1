#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Sets or removes environment variables while it lives, then restores them.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  explicit ScopedEnvironment(
      std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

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

struct FixtureSyncState {
  std::string dataClass;
  int syncMode = 0;
};
struct FixtureClient {
  std::string clientId;
  std::vector<FixtureSyncState> syncStates;
  long idNumber = 0;
};

// The admin database schema, as the framework writes it.
extern const char* const kAdminSchema;

// A fresh admin database holding these clients (and their data classes) in
// this order.
void createAdminDatabase(const std::string& path, const std::vector<FixtureClient>& clients);

}  // namespace testing_support
