// Runs of the real launcher stopped by the signals that systemd and a
// terminal send, delivered by strace at a chosen system call, and runs
// killed during the in-place upgrade. A stopped run ends with 128 + the
// signal's number and one line, and leaves the store for the same route:
// the next run never takes the crash path for it, and keeps what the
// route keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "TracedRun.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::AdminClient;
using testing_support::kCurrentVersion;
using testing_support::listDirectory;
using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;

constexpr std::chrono::seconds kRunTimeout{60};
const char kCrashPath[] = "Forcing fresh installation since last run of storelift failed!";
const char kSentinel[] = "storeliftCrashSentinel";

struct StopSignal {
  const char* name;
  int number;
};
const StopSignal kStopSignals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};

std::string stopLine(const char* signalName, const std::string& store) {
  return std::string("Storelift[") + "] 3: Stopped by SIG" + signalName +
         " before the work on the Corvane data directory " + store +
         " was done; the next run will go on with it";
}

// The stop line with its pid left out, for comparing whole lines.
std::vector<std::string> stopLinesIn(const std::string& err) {
  std::vector<std::string> lines;
  for (std::string line : linesContaining(err, "] 3: Stopped by ")) {
    const auto open = line.find('[');
    const auto close = line.find(']');
    if (open != std::string::npos && close != std::string::npos && open < close) {
      line.erase(open + 1, close - open - 1);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> clientIds(const std::vector<AdminClient>& clients) {
  std::vector<std::string> ids;
  ids.reserve(clients.size());
  for (const AdminClient& client : clients) ids.push_back(client.clientId);
  return ids;
}

const std::vector<std::string> kAllClients{"com.palimo.legacy", "com.vantrel.mail",
                                           "org.example.notes"};
const std::vector<std::string> kClientsAfterInPlace{"com.vantrel.mail", "org.example.notes"};

class StoppedRun : public ::testing::Test {
 protected:
  TracedResult runWith(const std::optional<Fault>& fault,
                       const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = more;
    arguments.insert(arguments.end(), {"-DataDirectory", store});
    return runTraced(sandbox, arguments, {}, fault, kRunTimeout, sandbox.path("trace"));
  }
  // The run after a stop or a kill: it completes, without the crash path.
  void expectNextRunCompletes() const {
    const auto next = runWith(std::nullopt);
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_TRUE(linesContaining(next.err, kCrashPath).empty()) << next.err;
    EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
    EXPECT_FALSE(pathExists(store + "/" + kSentinel));
  }

  Sandbox sandbox;
  const std::string store = sandbox.path("store");
};

// The first fsync of the in-place route is the one of the conflict count's
// atomic write, its first step: the stop is seen before the notification and
// the unregistering.
TEST_F(StoppedRun, InPlaceStoppedAfterItsFirstStepKeepsItsDatabaseAndIsRedone) {
  for (const StopSignal& stop : kStopSignals) {
    SCOPED_TRACE(stop.name);
    writeStore(store, "86");
    const auto stopped = runWith(Fault{"fsync", std::string("signal=") + stop.name, 1});
    ASSERT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.signal, 0);
    EXPECT_EQ(stopped.exitStatus, 128 + stop.number) << stopped.err;
    EXPECT_EQ(stopLinesIn(stopped.err), std::vector<std::string>{stopLine(stop.name, store)})
        << stopped.err;
    EXPECT_EQ(readFile(store + "/data.version"), "86");
    EXPECT_EQ(clientIds(readAdminDatabase(store + "/admin.syncdb").clients), kAllClients);
    EXPECT_FALSE(pathExists(store + "/" + kSentinel));

    expectNextRunCompletes();
    EXPECT_EQ(clientIds(readAdminDatabase(store + "/admin.syncdb").clients), kClientsAfterInPlace);
    std::filesystem::remove_all(store);
  }
}

// Inside the unregistering's one transaction: the rollback journal takes
// each page's old content as a statement first changes it, so an early
// journal write comes while the statements still run. The stop interrupts
// them, the transaction is rolled back whole, and the next run redoes it.
TEST_F(StoppedRun, InPlaceStoppedInsideItsTransactionRollsItBackAndIsRedone) {
  writeStore(store, "86");
  {
    testing_support::TestDatabase database(store + "/admin.syncdb", false);
    database.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
        "INSERT INTO clients (client_id, display_name) "
        "SELECT 'com.palimo.c' || i, 'Retired client ' || i FROM n");
    database.exec(
        "INSERT INTO sync_states (client_id, data_class, sync_mode) "
        "SELECT client_id, 'com.vantrel.contacts', 1 FROM clients "
        "WHERE client_id LIKE 'com.palimo.c%'");
  }
  const auto retiredClients = [&] {
    return queryColumn(store + "/admin.syncdb",
                       "SELECT count(*) FROM clients WHERE client_id LIKE 'com.palimo.%'");
  };
  const auto stopped = runWith(Fault{"pwrite64", "signal=TERM", 100});
  ASSERT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.exitStatus, 128 + SIGTERM) << stopped.err;
  EXPECT_EQ(stopLinesIn(stopped.err), std::vector<std::string>{stopLine("TERM", store)})
      << stopped.err;
  EXPECT_TRUE(linesContaining(stopped.err, "] 4: ").empty()) << stopped.err;
  EXPECT_EQ(readFile(store + "/data.version"), "86");
  EXPECT_EQ(retiredClients(), std::vector<std::string>{"5001"});

  expectNextRunCompletes();
  EXPECT_EQ(retiredClients(), std::vector<std::string>{"0"});
  EXPECT_EQ(clientIds(readAdminDatabase(store + "/admin.syncdb").clients), kClientsAfterInPlace);
}

// The in-place steps are each atomic and "data.version" keeps 86 until they
// are done, so a kill anywhere among them is redone in place: at every
// fsync and fdatasync of the route, the SQLite transaction's journal and
// database syncs included, and at a write of a database page once the
// journal is synced, which leaves a hot journal for the next run to roll
// back.
TEST_F(StoppedRun, InPlaceKilledAnywhereKeepsTheAdminDatabase) {
  writeStore(store, "86");
  const auto reference =
      runTraced(sandbox, {"-DataDirectory", store}, {"fsync", "fdatasync", "pwrite64"},
                std::nullopt, kRunTimeout, sandbox.path("trace"));
  ASSERT_EQ(reference.exitStatus, 0) << reference.err;
  std::vector<Fault> kills;
  for (const char* call : {"fsync", "fdatasync"}) {
    const auto count = reference.invocations.find(call);
    ASSERT_NE(count, reference.invocations.end()) << call;
    for (int n = 1; n <= count->second; ++n) kills.push_back({call, "signal=KILL", n});
  }
  // The transaction writes the journal, syncs it, then writes the changed
  // pages of the database: several, the last three of them among them.
  kills.push_back({"pwrite64", "signal=KILL", reference.invocations.at("pwrite64") - 2});

  int killedMidRun = 0;
  for (const Fault& kill : kills) {
    SCOPED_TRACE(kill.syscall + " " + std::to_string(kill.invocation));
    std::filesystem::remove_all(store);
    writeStore(store, "86");
    const auto killed = runWith(kill);
    ASSERT_FALSE(killed.timedOut);
    if (killed.signal == SIGKILL) ++killedMidRun;
    EXPECT_FALSE(pathExists(store + "/" + kSentinel));
    expectNextRunCompletes();
    EXPECT_EQ(clientIds(readAdminDatabase(store + "/admin.syncdb").clients), kClientsAfterInPlace);
    EXPECT_TRUE(pathExists(store + "/clientdata/com.vantrel.mail/clientname.txt"));
  }
  EXPECT_EQ(killedMidRun, static_cast<int>(kills.size()));
}

// A large reset: the stop comes while the wipe removes the client data or
// the truth segments, long before it reaches "data.version". strace counts
// the calls of each of the removal's threads, and stops at the first that
// reaches the count.
TEST_F(StoppedRun, AResetStoppedDuringItsWipeKeepsItsAdminDatabase) {
  writeLargeStore(store, "80", 3000);
  const auto stopped = runWith(Fault{"unlinkat", "signal=TERM", 50});
  ASSERT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.exitStatus, 128 + SIGTERM) << stopped.err;
  EXPECT_EQ(stopLinesIn(stopped.err), std::vector<std::string>{stopLine("TERM", store)})
      << stopped.err;
  EXPECT_EQ(readFile(store + "/data.version"), "80");
  EXPECT_TRUE(pathExists(store + "/TFSM"));
  EXPECT_FALSE(pathExists(store + "/" + kSentinel));
  const auto before = readAdminDatabase(store + "/admin.syncdb").clients;
  EXPECT_EQ(before, fixtureClients());

  expectNextRunCompletes();
  const auto after = readAdminDatabase(store + "/admin.syncdb").clients;
  EXPECT_EQ(clientIds(after), kAllClients);
  for (const AdminClient& client : after) {
    for (const auto& state : client.syncStates) EXPECT_EQ(state.syncMode, 3) << client.clientId;
  }
}

// Every route that wipes, stopped halfway through its wipe, is taken again
// by the next run: its summary line names the same stored version and the
// same route, and nothing is reinstalled for the stop.
TEST_F(StoppedRun, AWipeStoppedHalfwayIsBegunAgainByTheSameRoute) {
  const struct {
    const char* version;
    std::string route;
  } routes[] = {
      {"30", "route wipe-and-rebuild: version 30 wiped and rebuilt at " + kCurrentVersion},
      {"95", "route wipe-and-rebuild: version 95 wiped and rebuilt at " + kCurrentVersion},
      {"50", "route fresh-install: version 50 reinstalled at " + kCurrentVersion},
      {"75", "route cleanup-then-reset: version 75, reset to " + kCurrentVersion +
                 ", admin database kept"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.version);
    writeLargeStore(store, route.version, 1000);
    const auto stopped = runWith(Fault{"unlinkat", "signal=TERM", 30});
    EXPECT_EQ(stopped.exitStatus, 128 + SIGTERM) << stopped.err;
    EXPECT_EQ(readFile(store + "/data.version"), route.version);
    EXPECT_FALSE(pathExists(store + "/" + kSentinel));

    const auto next = runWith(std::nullopt);
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_TRUE(linesContaining(next.err, kCrashPath).empty()) << next.err;
    EXPECT_EQ(
        linesContaining(next.err, "Corvane data directory " + store + ": " + route.route).size(),
        1u)
        << next.err;
    EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
    std::filesystem::remove_all(store);
  }
}

// A test wipe and the crash path's reinstall have no route to send the next
// run down but their own: stopped halfway, they leave the sentinel, and
// "data.version", which their wipe removes last, does not send the next run
// into an upgrade of a store that is no longer whole.
TEST_F(StoppedRun, AStoppedTestWipeOrReinstallIsFinishedByTheCrashPath) {
  for (const bool afterACrash : {false, true}) {
    SCOPED_TRACE(afterACrash ? "reinstall after a crash" : "test wipe");
    writeLargeStore(store, "86", 2000);
    if (afterACrash) testing_support::writeFile(store + "/" + kSentinel, "");
    const auto stopped =
        runWith(Fault{"unlinkat", "signal=INT", 50},
                afterACrash ? std::vector<std::string>{} : std::vector<std::string>{"-TestWhack"});
    EXPECT_EQ(stopped.exitStatus, 128 + SIGINT) << stopped.err;
    EXPECT_EQ(stopLinesIn(stopped.err).size(), 1u) << stopped.err;
    EXPECT_TRUE(pathExists(store + "/" + kSentinel));
    EXPECT_EQ(readFile(store + "/data.version"), "86");

    const auto next = runWith(std::nullopt);
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(linesContaining(next.err, kCrashPath).size(), 1u) << next.err;
    EXPECT_EQ(listDirectory(store), kRebuiltEntries);
    std::filesystem::remove_all(store);
  }
}

// Waiting for another run has changed nothing yet: a stop then ends the run
// with nothing changed at all.
TEST_F(StoppedRun, AStopWhileWaitingForTheLockChangesNothing) {
  writeStore(store, "80");
  const auto before = snapshot(store);
  const int held = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  BackgroundRun waiting(sandbox, {"-DataDirectory", store});
  // The line of a long wait comes after a second: by then the handlers are
  // in place and the run is in its wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (linesContaining(waiting.standardError(), "waiting for storelift").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  waiting.kill(SIGTERM);
  const int status = waiting.wait();
  ::close(held);
  EXPECT_EQ(status, 128 + SIGTERM) << waiting.standardError();
  EXPECT_EQ(stopLinesIn(waiting.standardError()), std::vector<std::string>{stopLine("TERM", store)})
      << waiting.standardError();
  EXPECT_EQ(snapshot(store), before);
}

// A signal that the caller left ignored (nohup's SIGHUP) stays ignored: the
// run goes on to its end.
TEST_F(StoppedRun, ASignalLeftIgnoredByTheCallerDoesNotStopTheRun) {
  writeLargeStore(store, "30", 1000);
  const std::string trace = sandbox.path("ignored.trace");
  const auto result = sandbox.runWrapped(
      {"/bin/sh", "-c", "trap '' HUP; exec \"$@\"", "sh", stracePath(), "-f", "-qq", "-o", trace,
       "-e", "trace=unlinkat", "-e", "inject=unlinkat:signal=HUP:when=20"},
      {"-DataDirectory", store});
  // A traced process is told of a signal even while it ignores it.
  EXPECT_NE(readFile(trace).find("--- SIGHUP "), std::string::npos);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(linesContaining(result.err, "Stopped by").empty()) << result.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

}  // namespace
}  // namespace e2e_test
