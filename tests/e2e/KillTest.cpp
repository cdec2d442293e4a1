// Runs killed with SIGKILL at many moments of a large wipe and rebuild: the
// next run always brings the store to 88, and "data.version" is never seen
// half written.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "base/WbAtomicWrite.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;

constexpr int kFiles = 20000;
constexpr int kKillPoints = 48;

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// The store a finished run leaves: the layout of a rebuild from version 0,
// and, when the kill came before the wipe reached the admin database, the
// kept database with the truth segments of its data classes.
void expectStoreAt88(const std::string& store, const std::string& context) {
  SCOPED_TRACE(context);
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  const auto entries = listDirectory(store);
  for (const std::string& name : kRebuiltEntries) {
    EXPECT_TRUE(contains(entries, name)) << name;
  }
  const std::vector<std::string> allowed{
      "ClientsWithChanges", "Contents",    "TFSM",         "admin.syncdb",
      "clientdata",         "corvane.log", "data.version", "schemas.adminarchive"};
  for (const std::string& name : entries) {
    EXPECT_TRUE(contains(allowed, name)) << "left behind: " << name;
  }
  EXPECT_EQ(readFile(store + "/Contents/Info"), "kept by every wipe");
  // Client data is gone, or thinned when a reset found it still there. A
  // killed full wipe may already have removed part of it, in any order, so
  // what a reset then keeps is some part of the thinned set, never more.
  const auto clientData = listTree(store + "/clientdata");
  const std::vector<std::string> thinned{
      "com.vantrel.alias", "com.vantrel.mail",
      "com.vantrel.mail/0123456789abcdef0123456789abcdef01234567",
      "com.vantrel.mail/clientname.txt"};
  for (const std::string& entry : clientData) {
    EXPECT_TRUE(contains(thinned, entry)) << "not thinned: " << entry;
  }
  if (contains(entries, "admin.syncdb")) {
    const auto classes = queryColumn(store + "/admin.syncdb", "SELECT name FROM data_classes");
    std::vector<std::string> segments;
    for (const auto& name : classes) {
      segments.push_back(name);
      segments.push_back(name + "/truth.syncdb");
    }
    std::ranges::sort(segments);
    EXPECT_EQ(listTree(store + "/TFSM"), segments);
    for (const auto& client : readAdminDatabase(store + "/admin.syncdb").clients) {
      for (const auto& state : client.syncStates) EXPECT_EQ(state.syncMode, 3) << client.clientId;
    }
  } else {
    EXPECT_FALSE(contains(entries, "TFSM"));
  }
}

TEST(KilledRuns, TheNextRunAlwaysBringsTheStoreTo88) {
  // How long an undisturbed run takes on this machine, to spread the kills
  // over the whole of it. The fastest of a few runs, so that one slowed by a
  // busy moment does not put most kill points after the end.
  std::chrono::microseconds full = std::chrono::microseconds::max();
  for (int attempt = 0; attempt < 3; ++attempt) {
    Sandbox sandbox;
    writeLargeStore(sandbox.dataDirectory(), "30", kFiles);
    const auto start = std::chrono::steady_clock::now();
    const auto result = sandbox.run({});
    full = std::min(full, std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    expectStoreAt88(sandbox.dataDirectory(), "undisturbed");
  }

  int killedMidRun = 0;
  int crashPathTaken = 0;
  for (int point = 0; point < kKillPoints; ++point) {
    const auto delay = full * point / kKillPoints;
    const std::string context =
        "kill point " + std::to_string(point) + " after " + std::to_string(delay.count()) + " us";
    SCOPED_TRACE(context);
    Sandbox sandbox;
    const std::string store = sandbox.dataDirectory();
    writeLargeStore(store, "30", kFiles);

    BackgroundRun victim(sandbox, {});
    std::this_thread::sleep_for(delay);
    victim.kill(SIGKILL);
    const int status = victim.wait();
    ASSERT_TRUE(status == -SIGKILL || status == 0) << status;
    if (status == -SIGKILL) ++killedMidRun;

    if (pathExists(store + "/data.version")) {
      const std::string version = readFile(store + "/data.version");
      EXPECT_TRUE(version == "30" || version == kCurrentVersion)
          << "data.version: '" << version << "'";
    }

    const auto next = sandbox.run({});
    ASSERT_EQ(next.exitStatus, 0) << next.err;
    for (const std::string& name : listDirectory(store)) {
      EXPECT_FALSE(wb::isAtomicWriteTemporary(name)) << name;
    }
    if (!pathExists(store + "/data.version")) {
      // It found the killed run's sentinel and rebuilt from scratch; that
      // path records no version, and the run after it resets to 88.
      EXPECT_EQ(linesContaining(next.err, "Forcing fresh installation").size(), 1u) << next.err;
      EXPECT_EQ(listDirectory(store), kRebuiltEntries);
      ++crashPathTaken;
      const auto after = sandbox.run({});
      ASSERT_EQ(after.exitStatus, 0) << after.err;
    }
    expectStoreAt88(store, context);
    EXPECT_FALSE(pathExists(store + "/storeliftCrashSentinel"));
  }
  std::printf("kill points tried: %d, killed mid-run: %d, crash path taken after: %d\n",
              kKillPoints, killedMidRun, crashPathTaken);
  // The spread must actually have interrupted runs; under a loaded machine
  // some of the later kills come after the end.
  EXPECT_GE(killedMidRun, kKillPoints / 4);
}

}  // namespace
}  // namespace e2e_test
