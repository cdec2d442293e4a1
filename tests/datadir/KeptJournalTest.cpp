#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DataDirTestSupport.h"
#include "base/WbUniqueFd.h"
#include "datadir/DataDirectoryWipe.h"

namespace fs = std::filesystem;
using namespace datadir_test;

namespace {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

Database openDatabase(const fs::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Database owned(db);
  return rc == SQLITE_OK ? std::move(owned) : nullptr;
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string firstColumn(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw,
                                                                             &sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) return sqlite3_errmsg(db);
  const unsigned char* text = sqlite3_column_text(raw, 0);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Kills and reaps the child if the test leaves early.
struct ChildProcess {
  pid_t pid = -1;
  ~ChildProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

constexpr int kRows = 20000;

// The UPDATE dirties far more pages than the tiny cache holds, so SQLite
// spills them into the database file itself before the commit; from then on
// only the hot journal can restore the committed state.
[[noreturn]] void writeUncommittedAndWait(const fs::path& database, int readyFd) {
  Database db = openDatabase(database, SQLITE_OPEN_READWRITE);
  if (!db || !execute(db.get(), "PRAGMA cache_size=10") || !execute(db.get(), "BEGIN IMMEDIATE") ||
      !execute(db.get(), "UPDATE t SET v = printf('uncommitted-%08d', id)")) {
    ::_exit(3);
  }
  const char ready = 'r';
  if (::write(readyFd, &ready, 1) != 1) ::_exit(4);
  for (;;) ::pause();
}

class KeptJournalTest : public DataDirectoryTest {};

TEST_F(KeptJournalTest, KeepingWipeLeavesADeadWritersJournalToRollBack) {
  const fs::path database = dataDirectory() / "admin.syncdb";
  const fs::path journal = dataDirectory() / "admin.syncdb-journal";
  createEntries(dataDirectory(), {"data.version", "TFSM/", "TFSM/Contacts/"});
  {
    Database db = openDatabase(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(execute(db.get(),
                        "PRAGMA journal_mode=DELETE;"
                        "CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL);"
                        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 20000) INSERT INTO t SELECT i, printf('committed---%08d', i) "
                        "FROM n;"));
  }

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  wb::UniqueFd readEnd(fds[0]);
  wb::UniqueFd writeEnd(fds[1]);
  ChildProcess writer;
  writer.pid = ::fork();
  ASSERT_GE(writer.pid, 0);
  if (writer.pid == 0) writeUncommittedAndWait(database, writeEnd.get());
  writeEnd.reset();

  pollfd ready{readEnd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 60000), 1) << "the writer never got its transaction going";
  char byte = 0;
  ASSERT_EQ(::read(readEnd.get(), &byte, 1), 1) << "the writer failed before its update";
  ASSERT_GT(fs::file_size(journal), 0u);
  ASSERT_EQ(::kill(writer.pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer.pid, &status, 0), writer.pid);
  writer.pid = -1;
  ASSERT_TRUE(WIFSIGNALED(status));

  // Without its journal the file shows the dead writer's half-done work.
  fs::copy_file(database, root() / "orphan.syncdb");
  {
    Database orphan = openDatabase(root() / "orphan.syncdb", SQLITE_OPEN_READONLY);
    ASSERT_TRUE(orphan);
    const bool damaged =
        firstColumn(orphan.get(), "PRAGMA integrity_check") != "ok" ||
        firstColumn(orphan.get(), "SELECT count(*) FROM t WHERE v LIKE 'uncommitted-%'") != "0";
    ASSERT_TRUE(damaged) << "the fixture did not get uncommitted pages into the file";
  }

  whackDataDirectory(false);
  EXPECT_EQ(entryNames(dataDirectory()),
            (std::set<std::string>{"admin.syncdb", "admin.syncdb-journal"}));

  Database db = openDatabase(database, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db);
  EXPECT_EQ(firstColumn(db.get(), "SELECT count(*) FROM t WHERE v LIKE 'committed---%'"),
            std::to_string(kRows));
  EXPECT_EQ(firstColumn(db.get(), "SELECT count(*) FROM t WHERE v LIKE 'uncommitted-%'"), "0");
  EXPECT_EQ(firstColumn(db.get(), "PRAGMA integrity_check"), "ok");
}

}  // namespace
