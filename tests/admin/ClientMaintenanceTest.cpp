/*
 * Runs unregisterPalimoClients and markClientsForRefresh on real SQLite files, one new temporary
 * directory per test. Most tests write an admin database through the fixtures, make one call on
 * the store and then compare log text, decoded clients, raw rows or the bytes of the file. The
 * cases with no database or no clients pin down that nothing is created or rewritten. The log
 * threshold is a global variable, so the fixture puts it back after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "admin/ClientMaintenance.h"
#include "corvane/KVRException.h"
#include "corvane/KVRLog.h"
#include "support/CorvaneFixtures.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace admin_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A store in a temporary directory, with the log threshold at 0 so that trace
// lines are written.
class ClientMaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The level is global to the process, so the old value is kept for TearDown; otherwise trace
    // output would carry over into later tests.
    savedLevel_ = _KVRLogLevel;
    _KVRLogLevel = 0;
  }
  void TearDown() override { _KVRLogLevel = savedLevel_; }

  std::string databasePath() const { return dir_ / "admin.syncdb"; }
  Rows query(const std::string& sql) {
    TestDatabase db(databasePath(), false);
    return db.rows(sql);
  }
  // The code under test runs in this process, so its log prefix carries this pid: with pid 42,
  // line("x") is "Storelift[42] 0: x" and a newline.
  std::string line(const std::string& message) const {
    return "Storelift[" + std::to_string(::getpid()) + "] 0: " + message + "\n";
  }

  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in order of
  // declaration.
  const Store store_{WbString(dir_.path())};

 private:
  WbString savedDirectory_;
  int savedLevel_ = 3;
};

// The match includes the final dot and respects case: "com.palimo.sync" and the bare "com.palimo."
// go, while "com.palimox" and "COM.PALIMO.x" stay with their states.
TEST_F(ClientMaintenanceTest, UnregistersExactlyTheClientsWithThePrefix) {
  writeAdminDatabase(databasePath(),
                     {.clients = {{"com.palimo.sync", {{"Contacts", 1}, {"Notes", 2}}},
                                  {"com.example.keep", {{"Contacts", 1}}},
                                  {"com.palimo.", {{"Mail", 1}}},
                                  {"COM.PALIMO.x", {{"Notes", 1}}},
                                  {"com.palimox", {}}}});
  StderrCapture capture;
  unregisterPalimoClients(store_);
  // The lines come in the order the clients were written; sorted by identifier, "com.palimo."
  // would come first.
  EXPECT_EQ(capture.text(), line("Unregistering client with Id: com.palimo.sync") +
                                line("Unregistering client with Id: com.palimo."));
  EXPECT_EQ(readAdminDatabase(databasePath()).clients,
            (std::vector<AdminClient>{{"com.example.keep", {{"Contacts", 1}}},
                                      {"COM.PALIMO.x", {{"Notes", 1}}},
                                      {"com.palimox", {}}}));
}

TEST_F(ClientMaintenanceTest, UnregisterWithNoClientsChangesNothing) {
  writeAdminDatabase(databasePath(), {});
  const std::string before = readFile(databasePath());
  StderrCapture capture;
  unregisterPalimoClients(store_);
  EXPECT_EQ(capture.text(), "");
  // Comparing bytes is stricter than comparing clients: a rewrite that left equal rows would still
  // fail here.
  EXPECT_EQ(readFile(databasePath()), before);
}

TEST_F(ClientMaintenanceTest, UnregisterWithoutADatabaseCreatesNone) {
  unregisterPalimoClients(store_);
  EXPECT_TRUE(listDirectory(dir_.path()).empty());
}

TEST_F(ClientMaintenanceTest, MarkSendsEveryClientIntoRefreshWithNewIdNumbers) {
  writeAdminDatabase(
      databasePath(),
      {.clients = {{"com.example.c", {{"Contacts", 0}, {"Notes", 2}}, 40},
                   {"com.example.a", {{"Mail", 1}}, 7},
                   {"com.example.b", {{"Contacts", 5}, {"Mail", 4}, {"Notes", 0}}, 0}}});
  EXPECT_TRUE(markClientsForRefresh(store_));
  // Every state goes to 3 whatever it was, 0 and 5 included. The numbers 40, 7 and 0 become 1, 2
  // and 3 in the order the clients were written, not by identifier.
  EXPECT_EQ(readAdminDatabase(databasePath()).clients,
            (std::vector<AdminClient>{
                {"com.example.c", {{"Contacts", 3}, {"Notes", 3}}, 1},
                {"com.example.a", {{"Mail", 3}}, 2},
                {"com.example.b", {{"Contacts", 3}, {"Mail", 3}, {"Notes", 3}}, 3}}));
  EXPECT_EQ(query("SELECT client_id, key, value FROM client_changes ORDER BY rowid"),
            (Rows{{"com.example.c", "_idNumber", "NULL"},
                  {"com.example.a", "_idNumber", "NULL"},
                  {"com.example.b", "_idNumber", "NULL"}}));
}

TEST_F(ClientMaintenanceTest, MarkWithoutAdminDatabaseAnswersNoAndTouchesNothing) {
  writeFile(dir_ / "data.version", "43");
  EXPECT_FALSE(markClientsForRefresh(store_));
  EXPECT_EQ(listDirectory(dir_.path()), (std::vector<std::string>{"data.version"}));
}

// The refused client is the second one, so work for the first can already be done when the error
// comes. All of it has to be rolled back.
TEST_F(ClientMaintenanceTest, MarkThatFailsLeavesTheDatabaseAsItWas) {
  const AdminDatabase written{
      .clients = {{"com.example.a", {{"Mail", 1}}, 5}, {"com.example.b", {{"Notes", 2}}, 6}}};
  writeAdminDatabase(databasePath(), written);
  {
    TestDatabase db(databasePath(), false);
    // A constraint, not a trigger: the framework's connections run none.
    db.exec(
        "DROP TABLE client_changes;"
        "CREATE TABLE client_changes (client_id TEXT NOT NULL"
        " CHECK (client_id <> 'com.example.b'), key TEXT NOT NULL, value TEXT)");
  }
  // Taken after the table is replaced, so that the comparison at the end covers the call alone.
  const std::string before = readFile(databasePath());
  EXPECT_THROW(markClientsForRefresh(store_), KVRException);
  EXPECT_EQ(readAdminDatabase(databasePath()), written);
  EXPECT_EQ(query("SELECT count(*) FROM client_changes"), (Rows{{"0"}}));
  // A journal left behind would mean a transaction that never finished, which SQLite would roll
  // back at the next open.
  EXPECT_FALSE(pathExists(databasePath() + "-journal"));
  EXPECT_EQ(readFile(databasePath()), before);
}

}  // namespace
}  // namespace admin_test
