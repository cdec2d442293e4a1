#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/WbString.h"
#include "corvane/KVRSqliteLibrary.h"

// Owning wrappers over the SQLite C interface for the framework's own use.
// Every failure raises a KVRException carrying SQLite's message.
namespace kvr::sql {

struct DatabaseCloser {
  void operator()(sqlite3* db) const noexcept { sqlite().close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// Name of the exceptions raised for database failures.
extern const WbString KVRDatabaseException;

// Opens the file with the given flags, through the VFS named if one is; on
// failure answers nothing and, when asked, the extended SQLite result code
// and SQLite's text for it, with the system error behind it when there is one.
[[nodiscard]] Database tryOpen(const std::string& path, int flags, int* resultCode = nullptr,
                               std::string* message = nullptr, const char* vfs = nullptr);
// Like tryOpen, but raises when the database cannot be opened.
[[nodiscard]] Database open(const std::string& path, int flags);

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite().finalize(statement); }
};
// A prepared statement for callers that judge result codes themselves.
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void raise(sqlite3* db, std::string_view operation);
void exec(sqlite3* db, const char* sql);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&&) = default;
  Statement& operator=(Statement&&) = default;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bindNull(int index);
  // True while a row is available; raises on failure.
  bool step();
  // Runs a statement that yields no rows, then makes it ready again.
  void run();
  void reset();

  std::int64_t columnInt64(int column) const;
  std::string_view columnText(int column) const;

 private:
  sqlite3* db_;
  StatementHandle statement_;
};

// Bytes stored for a platform string: escaped invalid bytes are restored, so
// what came from a file or a database goes back exactly.
inline std::string textOf(const WbString& string) { return string.fileSystemRepresentation(); }
inline WbString stringOf(std::string_view bytes) { return WbString(bytes); }

// Creates the admin database's tables that are missing.
void createAdminSchema(sqlite3* db);

}  // namespace kvr::sql
