#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/WbString.h"
#include "corvane/KVRExport.h"
#include "corvane/KVRFaultWatchingVfs.h"
#include "corvane/KVRSqliteLibrary.h"

// Owning wrappers over the SQLite C interface for the framework's own use.
// Every failure raises a KVRException carrying SQLite's message.
namespace kvr::sql {

// An open connection with what watches it: its own VFS, which keeps it to
// the database's own files and notes the first I/O failure (see
// FaultWatchingVfs), and the bound on how long its SQL may run.
class Database {
 public:
  Database() noexcept;
  Database(std::nullptr_t) noexcept;  // NOLINT(google-explicit-constructor): as a pointer's
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  [[nodiscard]] sqlite3* get() const noexcept;
  explicit operator bool() const noexcept { return get() != nullptr; }
  // Closes the connection.
  void reset() noexcept;
  // What the connection's files met; only for an open connection.
  [[nodiscard]] const FaultWatchingVfs& files() const;

  struct Connection;
  explicit Database(std::unique_ptr<Connection> connection) noexcept;

 private:
  std::unique_ptr<Connection> connection_;
};

// How long one connection's SQL may run, counted from its opening: SQL still
// running then is interrupted, and the statement fails. A pass over a
// million clients takes seconds; a store whose content would keep SQLite
// busy without end (it holds no triggers or views that run, but could hold
// other costly content) ends the run instead of hanging it.
inline constexpr std::chrono::minutes kTimeLimit{5};
// For tests: another limit for the connections opened from now on.
KVR_EXPORT void setTimeLimitForTesting(std::chrono::milliseconds limit);

// Opens the file with the given flags through a VFS of its own; on failure
// answers nothing and, when asked, the extended SQLite result code and
// SQLite's text for it, with the system error or the refusal behind it when
// there is one.
//
// Every connection refuses the SQL that a database may hold: triggers and
// views are off, the schema is not trusted (no function with side effects
// runs from it), and the defensive mode keeps the schema and the file's
// structure from being written by SQL. Its SQL stops when the time limit is
// reached or a stop of the run is requested (wb::stopRequested), and the
// statement then fails with SQLITE_INTERRUPT.
//
// SQLITE_OPEN_READONLY makes a connection that changes nothing on disk: it
// is opened read-write over a VFS that keeps every write in memory, so a hot
// journal is rolled back and a WAL database read as a real open would,
// while no file is created, changed or removed (no "-wal" or "-shm"
// either).
[[nodiscard]] Database tryOpen(const std::string& path, int flags, int* resultCode = nullptr,
                               std::string* message = nullptr);
// Like tryOpen, but raises when the database cannot be opened.
[[nodiscard]] Database open(const std::string& path, int flags);

// SQLite's text for the connection's last failure and, when one is known,
// what lay behind it: a file that was refused, a disk error, an interruption
// by the time limit or by a stop.
[[nodiscard]] std::string failureOf(sqlite3* db);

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
