#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "DataDirTestSupport.h"
#include "base/WbUniqueFd.h"
#include "datadir/WhackDataDirectory.h"

namespace fs = std::filesystem;
using testing_support::TestDatabase;

namespace datadir_test {
namespace {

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
  // A failure here must end this child, never unwind into the test framework
  // it inherited from the parent.
  try {
    TestDatabase db(database.string(), false);
    db.exec("PRAGMA cache_size=10");
    db.exec("BEGIN IMMEDIATE");
    db.exec("UPDATE t SET v = printf('uncommitted-%08d', id)");
    const char ready = 'r';
    if (::write(readyFd, &ready, 1) != 1) ::_exit(4);
    for (;;) ::pause();
  } catch (...) {
    ::_exit(3);
  }
}

class KeptJournalTest : public DataDirectoryTest {};

TEST_F(KeptJournalTest, KeepingWipeLeavesADeadWritersJournalToRollBack) {
  const fs::path database = dataDirectory() / "admin.syncdb";
  const fs::path journal = dataDirectory() / "admin.syncdb-journal";
  createEntries(dataDirectory(), {"data.version", "TFSM/", "TFSM/Contacts/"});
  TestDatabase(database.string())
      .exec(
          "PRAGMA journal_mode=DELETE;"
          "CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL);"
          "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
          "WHERE i < 20000) INSERT INTO t SELECT i, printf('committed---%08d', i) FROM n;");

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
    TestDatabase orphan((root() / "orphan.syncdb").string(), false);
    orphan.exec("PRAGMA query_only=ON");
    // A read that fails outright shows the damage as well as a wrong answer.
    const bool damaged = [&] {
      try {
        return orphan.scalar("PRAGMA integrity_check") != "ok" ||
               orphan.scalar("SELECT count(*) FROM t WHERE v LIKE 'uncommitted-%'") != "0";
      } catch (const std::runtime_error&) {
        return true;
      }
    }();
    ASSERT_TRUE(damaged) << "the fixture did not get uncommitted pages into the file";
  }

  whack(WhackKind::Keeping);
  EXPECT_EQ(entryNames(dataDirectory()),
            (std::set<std::string>{"admin.syncdb", "admin.syncdb-journal"}));

  TestDatabase db(database.string(), false);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t WHERE v LIKE 'committed---%'"),
            std::to_string(kRows));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t WHERE v LIKE 'uncommitted-%'"), "0");
  EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace datadir_test
