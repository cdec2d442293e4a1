// What an admin database holds besides its rows never acts, through the real
// launcher: a hot journal that names a file outside the store, triggers and
// views. Each store gets the outcome the tool defines for it, the dry run and
// --status predict it, and neither look changes anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CorvaneFixtures.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::AdminClient;
using testing_support::kCurrentVersion;
using testing_support::listDirectory;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::TestDatabase;
using testing_support::writeFile;

// A run that hangs fails here instead of at the test's own timeout.
const std::vector<std::string> kBounded{"/usr/bin/timeout", "--signal=KILL", "120"};

const char kEndless[] = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)";

struct StoredSqlCase {
  const char* name;
  const char* version;
  std::string sql;
  int exitStatus;
  // What the real run left; the store as it was before the run is given.
  void (*check)(const std::string& store, const std::vector<std::string>& before);
};

void PrintTo(const StoredSqlCase& c, std::ostream* out) { *out << c.name; }

void everyStateInRefreshAndNothingSpun(const std::string& store,
                                       const std::vector<std::string>& /*before*/) {
  const auto contents = readAdminDatabase(store + "/admin.syncdb");
  ASSERT_EQ(contents.clients.size(), fixtureClients().size());
  for (const AdminClient& client : contents.clients) {
    for (const auto& state : client.syncStates) EXPECT_EQ(state.syncMode, 3) << client.clientId;
  }
  EXPECT_EQ(queryColumn(store + "/admin.syncdb", "SELECT count(*) FROM spun"),
            std::vector<std::string>{"0"});
}

void rebuiltFromScratch(const std::string& store, const std::vector<std::string>& /*before*/) {
  std::vector<std::string> entries = kRebuiltEntries;
  entries.push_back("data.version");
  EXPECT_EQ(listDirectory(store), entries);
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

void leftAsItWas(const std::string& store, const std::vector<std::string>& before) {
  EXPECT_EQ(without(snapshot(store), {"corvane.log"}), before);
}

void onlyTheRetiredVendorsClientGone(const std::string& store,
                                     const std::vector<std::string>& /*before*/) {
  std::vector<std::string> ids;
  for (const AdminClient& client : readAdminDatabase(store + "/admin.syncdb").clients) {
    ids.push_back(client.clientId);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"com.vantrel.mail", "org.example.notes"}));
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

const std::string kEndlessView =
    std::string("DROP TABLE data_classes; CREATE VIEW data_classes (name) AS ") + kEndless +
    " SELECT 'class' || i FROM n";

class StoredSql : public ::testing::TestWithParam<StoredSqlCase> {};

TEST_P(StoredSql, NeverRunsAndTheRunEndsAsDefined) {
  const StoredSqlCase& c = GetParam();
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, c.version);
  {
    TestDatabase db(store + "/admin.syncdb", false);
    db.exec(c.sql);
  }
  const auto before = without(snapshot(store), {"corvane.log"});

  const auto planned = sandbox.runWrapped(kBounded, {"--dry-run", "--json"});
  ASSERT_EQ(planned.signal, 0) << "the dry run hung";
  EXPECT_EQ(planned.exitStatus, c.exitStatus) << planned.out << planned.err;
  EXPECT_EQ(nlohmann::json::parse(planned.out).at("exitStatus"), c.exitStatus);
  EXPECT_EQ(without(snapshot(store), {"corvane.log"}), before);

  const auto result = sandbox.runWrapped(kBounded, {});
  ASSERT_EQ(result.signal, 0) << "the run hung";
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
  c.check(store, before);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoredSql,
    ::testing::Values(
        // Recursive triggers are on by default in Debian's SQLite.
        StoredSqlCase{"LoopingTriggerOnSyncStates_Reset", "80",
                      std::string("CREATE TABLE spun (i);"
                                  "CREATE TRIGGER spin AFTER UPDATE ON sync_states BEGIN"
                                  " INSERT INTO spun ") +
                          kEndless + " SELECT i FROM n; END",
                      0, everyStateInRefreshAndNothingSpun},
        // A view in the place of a table makes it none of the framework's
        // databases: damaged on the reset, which wipes it with the rest...
        StoredSqlCase{"EndlessViewForDataClasses_Reset", "80", kEndlessView, 0, rebuiltFromScratch},
        // ...and in place, where nothing judges damage, a failed run that
        // changes nothing.
        StoredSqlCase{"EndlessViewForDataClasses_InPlace", "86", kEndlessView, 1, leftAsItWas},
        StoredSqlCase{"TriggerOnClientsThatDeletes_InPlace", "86",
                      "CREATE TRIGGER wipe AFTER DELETE ON clients BEGIN DELETE FROM clients;"
                      " INSERT INTO clients (client_id) VALUES ('com.example.planted'); END",
                      0, onlyTheRetiredVendorsClientGone}),
    [](const auto& info) { return std::string(info.param.name); });

// A hot journal whose super-journal record names a file of the user's: SQLite
// would delete that file once it had rolled the journal back. On either route
// the run fails before anything changes, and both looks say it will.
TEST(HotJournalNamingAFileOutside, LeavesTheFileAndTheStoreOnEveryRoute) {
  for (const char* version : {"80", "86"}) {
    SCOPED_TRACE(version);
    Sandbox sandbox;
    const std::string store = sandbox.dataDirectory();
    const std::string thesis = sandbox.path("thesis.txt");
    writeFile(thesis, "four years of work\n");
    writeStore(store, version);
    leaveHotJournal(store);
    testing_support::nameSuperJournal(store + "/admin.syncdb", thesis);
    const auto before = without(snapshot(store), {"corvane.log"});

    const auto status = sandbox.run({"--status", "--json"});
    const auto report = nlohmann::json::parse(status.out);
    EXPECT_EQ(status.exitStatus, 3) << status.out;
    EXPECT_EQ(report.at("route"), "fails") << status.out;
    EXPECT_EQ(report.at("adminDatabase").at("state"), "unreadable") << status.out;
    EXPECT_NE(report.at("adminDatabase").at("reason").get<std::string>().find(thesis),
              std::string::npos)
        << status.out;
    const auto planned = sandbox.run({"--dry-run"});
    EXPECT_EQ(planned.exitStatus, 1) << planned.out;
    EXPECT_EQ(linesContaining(planned.out, "fail: ").size(), 1u) << planned.out;

    const auto result = sandbox.run({});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(linesContaining(result.err, "names " + thesis + " as its super-journal").size(), 1u)
        << result.err;
    EXPECT_EQ(readFile(thesis), "four years of work\n");
    EXPECT_EQ(without(snapshot(store), {"corvane.log"}), before);
  }
}

// What a killed sync server leaves (a hot journal) and a WAL database: the
// looks predict the reset that the run then makes, and change nothing (no
// "-wal" or "-shm" made, the journal left in place).
TEST(StatusOfAnOrdinaryStore, PredictsTheResetAndChangesNothing) {
  for (const auto adjust : {&leaveHotJournal, &switchToWal}) {
    Sandbox sandbox;
    const std::string store = sandbox.dataDirectory();
    writeStore(store, "80");
    adjust(store);
    const auto before = detailedSnapshot(sandbox.path("data"));

    const auto status = sandbox.run({"--status", "--json"});
    const auto report = nlohmann::json::parse(status.out);
    EXPECT_EQ(report.at("route"), "reset") << status.out;
    EXPECT_EQ(report.at("adminDatabase").at("state"), "sound") << status.out;
    EXPECT_EQ(sandbox.run({"--dry-run"}).exitStatus, 0);
    EXPECT_EQ(detailedSnapshot(sandbox.path("data")), before);

    const auto result = sandbox.run({});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients.size(), fixtureClients().size());
  }
}

}  // namespace
}  // namespace e2e_test
