// Every stored version of the dispatch table, run through the real launcher
// on a populated store, with and without -WhackNot.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "VersionRows.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::AdminClient;
using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::writeAdminDatabase;

// Compared whole and in order with what listDirectory returns, so an entry left behind fails the
// test as surely as a missing one. "cleanup.time" and "conflict.count" are absent because a reset
// removes them.
const std::vector<std::string> kResetEntries{
    "ClientsWithChanges", "Contents",    "TFSM",         "admin.syncdb",
    "clientdata",         "corvane.log", "data.version", "schemas.adminarchive"};

// What the log and the exit say; corvane.log changes with every run.
const std::vector<std::string> kLogOnly{"corvane.log"};

// Each test gets one row of kRows and whether -WhackNot is given. SetUp fills a store of the
// test's own and records it, the test body runs the launcher once, and row.path then picks the
// helper that checks what is left.
class VersionTable : public ::testing::TestWithParam<std::tuple<Row, bool>> {
 protected:
  // Both snapshots must be taken after writeStore and before the launcher runs, since they are the
  // baseline for the later comparisons.
  void SetUp() override {
    writeStore(store, std::get<0>(GetParam()).stored);
    before = snapshot(store);
    detailedBefore = detailedSnapshot(store);
  }

  // The names in changed are dropped from both sides, so this neither requires them to differ nor
  // to exist; callers check those entries themselves.
  void expectUnchangedBut(const std::vector<std::string>& changed) {
    std::vector<std::string> ignored = kLogOnly;
    ignored.insert(ignored.end(), changed.begin(), changed.end());
    EXPECT_EQ(without(snapshot(store), ignored), without(before, ignored));
  }

  // "data.version" sorts after "corvane.log", the last of kRebuiltEntries, so appending it keeps
  // the order the comparison needs. The two client directories must exist but be empty.
  void expectRebuilt() {
    std::vector<std::string> entries = kRebuiltEntries;
    entries.push_back("data.version");
    EXPECT_EQ(listDirectory(store), entries);
    EXPECT_EQ(listTree(store + "/clientdata"), std::vector<std::string>{});
    EXPECT_EQ(listTree(store + "/ClientsWithChanges"), std::vector<std::string>{});
    EXPECT_EQ(readFile(store + "/Contents/Info"), "kept by every wipe");
  }

  void expectReset() {
    EXPECT_EQ(listDirectory(store), kResetEntries);
    EXPECT_EQ(listTree(store + "/clientdata"),
              (std::vector<std::string>{"com.vantrel.alias", "com.vantrel.mail",
                                        "com.vantrel.mail/0123456789abcdef0123456789abcdef01234567",
                                        "com.vantrel.mail/clientname.txt"}));
    // listTree names directories as well as files, so each data class adds two paths: its
    // directory and the segment in it. They are sorted because the fixture's order need not be
    // path order.
    std::vector<std::string> segments;
    for (const std::string& name : fixtureDataClasses()) {
      segments.push_back(name);
      segments.push_back(name + "/truth.syncdb");
    }
    std::sort(segments.begin(), segments.end());
    EXPECT_EQ(listTree(store + "/TFSM"), segments);
    EXPECT_EQ(readFile(store + "/schemas.adminarchive"), "schema archive bytes");
    std::vector<AdminClient> refreshed = fixtureClients();
    // A reset numbers the clients afresh from 1 in registration order, so the fixture's three are
    // expected as 1, 2 and 3, each with all its sync states at mode 3.
    long idNumber = 0;
    for (AdminClient& client : refreshed) {
      client.idNumber = ++idNumber;
      for (auto& state : client.syncStates) state.syncMode = 3;
    }
    EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients, refreshed);
  }

  Sandbox sandbox;
  // Initialised from sandbox, so it has to stay declared below it.
  const std::string store = sandbox.dataDirectory();
  std::vector<std::string> before;
  std::vector<std::string> detailedBefore;
};

TEST_P(VersionTable, BringsTheStoreTo88OrFailsAsDefined) {
  const auto& [row, whackNot] = GetParam();
  const auto result =
      sandbox.run(whackNot ? std::vector<std::string>{"-WhackNot"} : std::vector<std::string>{});
  const std::string log = readFile(store + "/corvane.log");
  const auto failureLines = linesContaining(result.err, "Can't upgrade Corvane data schema");
  // -WhackNot stops only the fresh install and the resets: "43" fails with it, while "42" is still
  // rebuilt and "85" still upgraded in place.
  const bool failing = whackNot && (row.path == Path::FreshInstall || row.path == Path::Reset ||
                                    row.path == Path::ResetAfterCleanup);
  // Checked ahead of the branch because it holds for both outcomes; a sentinel left behind would
  // make the next run take this one for a crash.
  EXPECT_FALSE(pathExists(store + "/storeliftCrashSentinel"));

  if (failing) {
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::string line = "Storelift[";
    ASSERT_EQ(failureLines.size(), 1u) << result.err;
    // The start and end of the line are matched separately, as the text after "Storelift[" is not
    // fixed. The "from" version comes from the row, so a stored "58" is reported as 76 and a
    // missing file as -1, while the pair in parentheses is the same for every row.
    const std::string expected =
        "4: Can't upgrade Corvane data schema in directory " + store + " from version " +
        std::to_string(row.reportedUnderWhackNot) + " to version " + kCurrentVersion +
        ": don't know how to migrate the schema (-1, " + kCurrentVersion + ")";
    EXPECT_TRUE(failureLines[0].starts_with(line)) << failureLines[0];
    EXPECT_TRUE(failureLines[0].ends_with(expected)) << failureLines[0];
    EXPECT_EQ(linesContaining(log, expected).size(), 1u) << log;
    // Nothing was wiped: only 58 and 75 lost cleanup.time first.
    if (row.path == Path::ResetAfterCleanup) {
      EXPECT_FALSE(pathExists(store + "/cleanup.time"));
      expectUnchangedBut({"cleanup.time"});
    } else {
      expectUnchangedBut({});
    }
    EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients, fixtureClients());
    return;
  }

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(failureLines.empty()) << result.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  switch (row.path) {
    // These two routes leave the same store; they differ only under -WhackNot, which lets a
    // rebuild through.
    case Path::Rebuild:
    case Path::FreshInstall:
      expectRebuilt();
      break;
    case Path::Reset:
    case Path::ResetAfterCleanup:
      expectReset();
      break;
    case Path::InPlace: {
      // This file is left out of the comparison below, so its value is checked here: 2, for the
      // fixture's two unresolved conflicts.
      EXPECT_EQ(readFile(store + "/conflict.count"), "2");
      expectUnchangedBut({"data.version", "conflict.count", "admin.syncdb"});
      std::vector<AdminClient> remaining = fixtureClients();
      // Relies on com.palimo.legacy being the first client the fixture registers. The others must
      // keep their ids and sync modes, unlike after a reset.
      remaining.erase(remaining.begin());
      EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients, remaining);
      EXPECT_EQ(linesContaining(result.err, "0: Calling unregisterPalimoClients").size(), 1u);
      EXPECT_EQ(
          linesContaining(result.err, "0: Unregistering client with Id: com.palimo.legacy").size(),
          1u);
      break;
    }
    case Path::Nothing:
      // Not even rewritten: modification times stay as they were.
      EXPECT_EQ(without(detailedSnapshot(store), kLogOnly), without(detailedBefore, kLogOnly));
      EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients, fixtureClients());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, VersionTable,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, hence labels such as "MinusOne" instead
                           // of the stored text "-1".
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "_WhackNot" : "");
                         });

}  // namespace
}  // namespace e2e_test

namespace e2e_test {
namespace {

// A step that raises after the dispatch chose its path: the failure line
// names the version the table reports, and no "data.version" is written
// over what the wipe before the failure removed.
TEST(FailedMigration, IsReportedFromTheVersionTheDispatchReached) {
  // Stored version and the version the failure line must name. All four take a reset route; 58 and
  // 75 count as 76 by the time the step fails.
  const std::pair<std::optional<std::string>, int> cases[] = {
      {std::nullopt, -1}, {"58", 76}, {"75", 76}, {"80", 80}};
  for (const auto& [stored, reported] : cases) {
    Sandbox sandbox;
    const std::string store = sandbox.dataDirectory();
    writeStore(store, stored);
    // A data class whose name is no single path component: the truth
    // segment step of the rebuild refuses it.
    std::remove((store + "/admin.syncdb").c_str());
    // Joined into TFSM/<name>/truth.syncdb, the name ".." would lead out of TFSM.
    writeAdminDatabase(store + "/admin.syncdb", {.clients = {{"org.example.bad", {{"..", 1}}}}});
    const auto result = sandbox.run({});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    // The expected text stops before the reason, which here differs from the -WhackNot message.
    const auto lines =
        linesContaining(result.err, "4: Can't upgrade Corvane data schema in directory " + store +
                                        " from version " + std::to_string(reported) +
                                        " to version " + kCurrentVersion + ": ");
    EXPECT_EQ(lines.size(), 1u) << result.err;
    // With no version file, the next run starts from the "NoFile" row and resets again instead of
    // taking the store for a finished one.
    EXPECT_FALSE(testing_support::pathExists(store + "/data.version"));
    EXPECT_FALSE(testing_support::pathExists(store + "/storeliftCrashSentinel"));
  }
}

}  // namespace
}  // namespace e2e_test
