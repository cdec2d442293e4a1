// A sound admin database is never lost to a fault while it is looked at, and
// one that is a symbolic link is neither followed nor wiped. The faults are
// real: strace makes one system call of the real launcher fail, picked from a
// trace of the same run without the fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::linesOf;
using testing_support::readAdminDatabase;
using testing_support::readFile;

std::string programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    std::string candidate = directory + "/";
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One system call of the traced process as strace shows it, and the number
// strace's injection counts it by: per call name and per tracee, among the
// calls that touch the filtered path.
struct TracedCall {
  int invocation;
  std::string text;
};

// A store without data.version, so that the run takes the reset path.
class AdminDatabaseFault : public ::testing::Test {
 protected:
  void SetUp() override {
    strace_ = programOnPath("strace");
    ASSERT_FALSE(strace_.empty()) << "strace is needed (scripts/setup.sh --test installs it)";
    freshStore();
  }

  void freshStore() {
    std::filesystem::remove_all(store_);
    writeStore(store_, std::nullopt);
  }

  // The launcher under strace, its calls that touch the admin database
  // traced (and, with inject, one of them failed).
  // alsoPath: another name of the database to trace.
  testing_support::ProcessResult runUnderStrace(const std::string& calls,
                                                const std::string& inject = {},
                                                const std::string& alsoPath = {}) {
    std::vector<std::string> argv{strace_,    "-f", "-qq",     "-y", "-o",
                                  tracePath_, "-P", database_, "-e", "trace=" + calls};
    if (!alsoPath.empty()) argv.insert(argv.end(), {"-P", alsoPath});
    if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
    return sandbox_.runWrapped(argv, {"-DataDirectory", store_});
  }

  // The traced calls of one name made by the first process, in order.
  std::vector<TracedCall> tracedCalls(const std::string& name) const {
    std::vector<TracedCall> calls;
    int invocations = 0;
    std::string mainProcess;
    for (const std::string& line : linesOf(readFile(tracePath_))) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      if (mainProcess.empty()) mainProcess = line.substr(0, space);
      if (line.compare(0, space, mainProcess) != 0) continue;
      const std::string call = line.substr(line.find_first_not_of(' ', space));
      if (call.starts_with(name + "(")) {
        calls.push_back({++invocations, call});
      } else if (call.starts_with("close(")) {
        calls.push_back({0, call});
      }
    }
    return calls;
  }

  // The calls made before the database was first closed: the corruption
  // test's, which runs before anything else opens it.
  std::vector<TracedCall> callsOfTheCheck(const std::string& name) const {
    std::vector<TracedCall> calls;
    for (const TracedCall& call : tracedCalls(name)) {
      if (call.invocation == 0) break;
      calls.push_back(call);
    }
    return calls;
  }

  std::vector<std::string> storeWithoutLog() const {
    return without(snapshot(store_), {"corvane.log"});
  }

  // The next run without a fault resets as usual, keeping the database and
  // sending every client into refresh.
  void expectTheNextRunToKeepTheDatabase() {
    const auto result = sandbox_.run({"-DataDirectory", store_});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(store_ + "/data.version"), kCurrentVersion);
    const auto clients = readAdminDatabase(database_).clients;
    EXPECT_EQ(clients.size(), fixtureClients().size());
    for (const auto& client : clients) {
      for (const auto& state : client.syncStates) EXPECT_EQ(state.syncMode, 3) << client.clientId;
    }
  }

  Sandbox sandbox_;
  std::string store_ = sandbox_.dataDirectory();
  std::string database_ = store_ + "/admin.syncdb";
  std::string tracePath_ = sandbox_.path("trace.txt");
  std::string strace_;
};

// Every read of the check, and every lock it takes, failed in turn: the run
// fails, naming the database and SQLite's error, and nothing in the store
// has changed. Before, each of these wiped the sound database (exit 0).
TEST_F(AdminDatabaseFault, AFailedReadOrLockInTheCorruptionTestKeepsTheStoreAndFailsTheRun) {
  const std::string failureLine = "can't read admin database " + database_ + ": disk I/O error";
  for (const std::string& call : {std::string("pread64"), std::string("fcntl")}) {
    SCOPED_TRACE(call);
    freshStore();
    const auto traced = runUnderStrace(call + ",close");
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    const auto invocations = callsOfTheCheck(call);
    ASSERT_FALSE(invocations.empty()) << readFile(tracePath_);

    for (const TracedCall& invocation : invocations) {
      SCOPED_TRACE(invocation.text);
      freshStore();
      const std::string databaseBefore = readFile(database_);
      const auto before = storeWithoutLog();
      const auto result = runUnderStrace(
          call + ",close", call + ":error=EIO:when=" + std::to_string(invocation.invocation));
      EXPECT_EQ(result.exitStatus, 1) << result.err;
      const auto lines = linesContaining(result.err, failureLine);
      ASSERT_EQ(lines.size(), 1u) << result.err;
      EXPECT_NE(lines[0].find("4: Can't upgrade Corvane data schema in directory " + store_),
                std::string::npos)
          << lines[0];
      EXPECT_TRUE(linesContaining(result.err, "Admin database corrupted").empty()) << result.err;
      EXPECT_EQ(readFile(database_), databaseBefore);
      EXPECT_EQ(storeWithoutLog(), before);
    }
  }
  expectTheNextRunToKeepTheDatabase();
}

// The mark-for-refresh step looks at the database again after the keeping
// wipe. A failed look is no proof of absence: before, it answered NO and the
// reset removed the database.
TEST_F(AdminDatabaseFault, AFailedLookInTheMarkForRefreshStepKeepsTheDatabase) {
  // The step looks in the locked data directory, by its descriptor, under a
  // name that tracing by the database's path misses; the failure line still
  // names the database by its path. The descriptor is the same from run to
  // run of the same store.
  const auto untraced =
      sandbox_.runWrapped({strace_, "-f", "-qq", "-o", tracePath_, "-e", "trace=newfstatat"},
                          {"-DataDirectory", store_});
  ASSERT_EQ(untraced.exitStatus, 0) << untraced.err;
  const std::string trace = readFile(tracePath_);
  const std::smatch found = [&] {
    std::smatch match;
    std::regex_search(trace, match, std::regex("\"(/proc/self/fd/[0-9]+/admin\\.syncdb)\""));
    return match;
  }();
  ASSERT_FALSE(found.empty()) << trace;
  const std::string inTheDirectory = found[1].str();

  freshStore();
  const auto traced = runUnderStrace("newfstatat,close", {}, inTheDirectory);
  ASSERT_EQ(traced.exitStatus, 0) << traced.err;
  std::optional<int> invocation;
  bool checkDone = false;
  for (const TracedCall& call : tracedCalls("newfstatat")) {
    checkDone = checkDone || call.invocation == 0;
    if (checkDone && call.text.find("\"" + inTheDirectory + "\"") != std::string::npos &&
        call.text.find("AT_SYMLINK_NOFOLLOW") != std::string::npos) {
      invocation = call.invocation;
      break;
    }
  }
  ASSERT_TRUE(invocation) << readFile(tracePath_);

  freshStore();
  const std::string databaseBefore = readFile(database_);
  const auto result =
      runUnderStrace("newfstatat,close", "newfstatat:error=EIO:when=" + std::to_string(*invocation),
                     inTheDirectory);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(linesContaining(result.err,
                            "can't look at admin database " + database_ + ": Input/output error")
                .size(),
            1u)
      << result.err;
  EXPECT_EQ(readFile(database_), databaseBefore);
  EXPECT_FALSE(testing_support::pathExists(store_ + "/data.version"));
  expectTheNextRunToKeepTheDatabase();
}

// A link at admin.syncdb leads outside the store. Neither the reset nor the
// in-place upgrade follows it (the upgrade used to delete the retired
// vendor's client from the database it led to), and the reset does not take
// it for damage and wipe the store.
TEST(AdminDatabaseThatIsALink, IsRefusedAndNothingInsideOrOutsideChanges) {
  for (const std::optional<std::string>& version : {std::optional<std::string>(), {"86"}}) {
    SCOPED_TRACE(version.value_or("no data.version"));
    Sandbox sandbox;
    const std::string store = sandbox.dataDirectory();
    const std::string outside = sandbox.path("outside.syncdb");
    writeStore(store, version);
    std::filesystem::rename(store + "/admin.syncdb", outside);
    std::filesystem::create_symlink(outside, store + "/admin.syncdb");
    const std::string outsideBefore = readFile(outside);
    const auto storeBefore = without(snapshot(store), {"corvane.log"});

    const auto result = sandbox.run({"-DataDirectory", store});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const auto lines =
        linesContaining(result.err, "admin database " + store +
                                        "/admin.syncdb is a symbolic link and is not opened");
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find("4: Can't upgrade Corvane data schema"), std::string::npos) << lines[0];
    EXPECT_EQ(readFile(outside), outsideBefore);
    EXPECT_EQ(
        queryColumn(outside, "SELECT client_id FROM clients WHERE client_id LIKE 'com.palimo.%'"),
        std::vector<std::string>{"com.palimo.legacy"});
    EXPECT_EQ(without(snapshot(store), {"corvane.log"}), storeBefore);
  }
}

}  // namespace
}  // namespace e2e_test
