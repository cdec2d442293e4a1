/*
 * Drives the writer of the admin database on real files in temporary directories, then reads the
 * result back through a separate connection. The file appears with the first write, a transaction
 * keeps its rows only if committed, and each client goes in whole or not at all. The tests commit,
 * close or destroy the writer before the second connection looks, since uncommitted rows are
 * invisible to it. Results are mostly ordered by rowid, so the order of insertion is checked as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "corvane/KVRAdminDatabase.h"
#include "corvane/KVRDatabaseCheck.h"
#include "corvane/KVRException.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace corvane_test {
namespace {

// Builds a client whose sync states keep the given order and any duplicates; the tests rely on
// both, the duplicates to make an insertion fail halfway.
std::shared_ptr<KVRClient> client(const char* id, const char* displayName,
                                  std::vector<std::pair<const char*, int>> states) {
  std::vector<std::shared_ptr<KVRSyncState>> syncStates;
  for (const auto& [dataClass, mode] : states) {
    syncStates.push_back(std::make_shared<KVRSyncState>(dataClass, mode));
  }
  return std::make_shared<KVRClient>(id, displayName, std::move(syncStates));
}

// SQLite keeps the text of CREATE TABLE much as it was written, so two equal schemas laid out
// differently compare equal only once white space is gone.
std::string withoutSpaces(std::string text) {
  // The parameter is unsigned char because isspace is undefined for negative values, which a plain
  // char may hold.
  std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
  return text;
}

// Gives one row of name and squeezed SQL per table, sorted by name so that the order of creation
// does not matter.
std::vector<std::vector<std::string>> tableDefinitions(const std::string& path) {
  TestDatabase db(path, false);
  auto rows = db.rows("SELECT name, sql FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  for (auto& row : rows) row[1] = withoutSpaces(row[1]);
  return rows;
}

TEST(AdminDatabaseTest, NothingIsCreatedUntilTheFirstWrite) {
  TempDir dir;
  KVRAdminDatabase database(WbString(dir / "admin.syncdb"), nullptr);
  // An empty transaction is no write, so neither its start nor its commit may create the file.
  database.beginTransaction();
  database.commitTransaction();
  database.closeDatabase();
  // Listing the whole directory also catches a stray journal, which a check of the one path would
  // miss.
  EXPECT_TRUE(listDirectory(dir.path()).empty());
}

TEST(AdminDatabaseTest, FirstWriteCreatesTheSchema) {
  TempDir dir;
  {
    KVRAdminDatabase database(WbString(dir / "admin.syncdb"), nullptr);
    // A generation needs a single table, yet the first write must bring the complete schema.
    database.setSyncGeneration(1);
  }
  {
    TestDatabase reference(dir / "reference.syncdb");
    reference.exec(adminSchema());
  }
  EXPECT_EQ(tableDefinitions(dir / "admin.syncdb"), tableDefinitions(dir / "reference.syncdb"));
}

TEST(AdminDatabaseTest, TransactionStoresClientsStatesClassesAndGeneration) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  KVRAdminDatabase database(WbString(path), nullptr);
  database.beginTransaction();
  database.addClient(*client("com.example.b", "Phone", {{"Contacts", 1}, {"Calendars", 2}}));
  database.addClient(*client("com.example.a", "", {{"Calendars", 0}, {"Notes", 4}}));
  database.setSyncGeneration(17);
  // The later value replaces the earlier one in the same row. It is the largest 32-bit unsigned
  // number and would read back as -1 if it passed through a signed 32-bit integer.
  database.setSyncGeneration(4294967295u);
  database.commitTransaction();
  database.closeDatabase();

  TestDatabase db(path, false);
  // An empty display name is stored as NULL, not as empty text.
  EXPECT_EQ(db.rows("SELECT client_id, id_number, display_name FROM clients ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"com.example.b", "0", "Phone"},
                                                   {"com.example.a", "0", "NULL"}}));
  EXPECT_EQ(db.rows("SELECT client_id, data_class, sync_mode FROM sync_states ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"com.example.b", "Contacts", "1"},
                                                   {"com.example.b", "Calendars", "2"},
                                                   {"com.example.a", "Calendars", "0"},
                                                   {"com.example.a", "Notes", "4"}}));
  // Both clients use Calendars, but a class gets one row, placed where it was first used.
  EXPECT_EQ(db.rows("SELECT name FROM data_classes ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"Contacts"}, {"Calendars"}, {"Notes"}}));
  EXPECT_EQ(db.rows("SELECT key, value FROM properties"),
            (std::vector<std::vector<std::string>>{{"sync_generation", "4294967295"}}));
}

TEST(AdminDatabaseTest, CloseWithoutCommitLeavesASoundEmptyDatabase) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  {
    KVRAdminDatabase database(WbString(path), nullptr);
    database.beginTransaction();
    database.addClient(*client("com.example.a", "A", {{"Contacts", 1}}));
    database.setSyncGeneration(3);
    database.closeDatabase();
  }
  // The file is judged before the second connection opens it, so the verdict concerns what the
  // writer itself left behind.
  EXPECT_NE(_KVRCheckAdminDatabaseAtPath(WbString(path)).condition,
            KVRDatabaseVerdict::Condition::Damaged);
  TestDatabase db(path, false);
  // Counts cannot be negative, so a sum of 0 means that all three tables are empty. The query also
  // needs them to exist: the rollback drops the rows but keeps the schema.
  EXPECT_EQ(db.scalar("SELECT (SELECT count(*) FROM clients) + (SELECT count(*) FROM sync_states)"
                      " + (SELECT count(*) FROM properties)"),
            "0");
}

// Nothing closes the database here, so the rollback has to come from the end of the writer's
// scope.
TEST(AdminDatabaseTest, DestroyedInsideATransactionRollsBack) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  {
    KVRAdminDatabase database(WbString(path), nullptr);
    database.beginTransaction();
    database.addClient(*client("com.example.a", "A", {{"Contacts", 1}}));
  }
  TestDatabase db(path, false);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM clients"), "0");
}

TEST(AdminDatabaseTest, DuplicateClientRaisesAndAddsNothingOfIt) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  KVRAdminDatabase database(WbString(path), nullptr);
  database.beginTransaction();
  database.addClient(*client("com.example.a", "A", {{"Contacts", 1}}));
  try {
    database.addClient(*client("com.example.a", "again", {{"Notes", 2}}));
    FAIL() << "a second client with the same identifier was accepted";
  } catch (const KVRException& e) {
    // SQLite's own message names the violated UNIQUE constraint, and the raised reason must pass
    // it on.
    EXPECT_NE(e.reason().utf8Lossy().find("UNIQUE"), std::string::npos) << e.reason().utf8Lossy();
  }
  // The failed client does not spoil the transaction: the first one can still be committed.
  database.commitTransaction();
  TestDatabase db(path, false);
  // A state left over from the refused client would make this "Contacts,Notes"; the next line
  // checks the same for its class.
  EXPECT_EQ(db.scalar("SELECT group_concat(data_class) FROM sync_states"), "Contacts");
  EXPECT_EQ(db.scalar("SELECT group_concat(name) FROM data_classes"), "Contacts");
}

TEST(AdminDatabaseTest, ClientAfterAFailedOneIsStoredWhole) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  KVRAdminDatabase database(WbString(path), nullptr);
  database.beginTransaction();
  database.addClient(*client("com.example.a", "A", {{"Contacts", 1}}));
  // Fails on its sync state, after its row went in.
  EXPECT_THROW(database.addClient(*client("com.example.b", "B", {{"Notes", 2}, {"Notes", 3}})),
               KVRException);
  // The empty name follows a failed client called "B", so a value left bound in a reused statement
  // would show up here instead of NULL.
  database.addClient(*client("com.example.c", "", {{"Calendars", 5}}));
  // The failed client's class went with it, so it is written again here.
  database.addClient(*client("com.example.d", "D", {{"Notes", 4}}));
  database.commitTransaction();

  TestDatabase db(path, false);
  EXPECT_EQ(db.rows("SELECT client_id, display_name FROM clients ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{
                {"com.example.a", "A"}, {"com.example.c", "NULL"}, {"com.example.d", "D"}}));
  EXPECT_EQ(db.rows("SELECT client_id, data_class, sync_mode FROM sync_states ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"com.example.a", "Contacts", "1"},
                                                   {"com.example.c", "Calendars", "5"},
                                                   {"com.example.d", "Notes", "4"}}));
  // Notes comes last because the failed client's row for it was undone; it was written again after
  // Calendars.
  EXPECT_EQ(db.rows("SELECT name FROM data_classes ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"Contacts"}, {"Calendars"}, {"Notes"}}));
}

// States go in several rows a statement; a client with more states than
// one statement takes keeps them all, in its order.
TEST(AdminDatabaseTest, AClientWithManyStatesKeepsThemInOrder) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  std::vector<std::pair<const char*, int>> states;
  std::vector<std::vector<std::string>> expected;
  const char* const classes[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"};
  for (int i = 0; i < 11; ++i) {
    // The mode equals the index, so a state that is lost, repeated or moved shows up in the
    // comparison.
    states.emplace_back(classes[i], i);
    expected.push_back({"com.example.many", classes[i], std::to_string(i)});
  }
  KVRAdminDatabase database(WbString(path), nullptr);
  database.beginTransaction();
  database.addClient(*client("com.example.many", "M", states));
  // A single state after eleven checks that the shorter insertion carries nothing over from the
  // longer one. Its class is already known, so the count of classes stays at 11.
  database.addClient(*client("com.example.one", "O", {{"c3", 1}}));
  expected.push_back({"com.example.one", "c3", "1"});
  database.commitTransaction();

  TestDatabase db(path, false);
  EXPECT_EQ(db.rows("SELECT client_id, data_class, sync_mode FROM sync_states ORDER BY rowid"),
            expected);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM data_classes"), "11");
}

TEST(AdminDatabaseTest, TablesUnlikeTheSchemaFailOnlyTheWritesThatNeedThem) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  // The temporary connection closes at the end of this statement, before the writer opens the
  // file.
  TestDatabase(path).exec("CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL)");
  KVRAdminDatabase database(WbString(path), nullptr);
  // The second round shows that a failed write can be tried again and fails for the same reason,
  // not because of some state left by the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      database.addClient(*client("com.example.a", "A", {{"Contacts", 1}}));
      FAIL() << "a client went into a table without its columns";
    } catch (const KVRException& e) {
      EXPECT_NE(e.reason().utf8Lossy().find("display_name"), std::string::npos)
          << e.reason().utf8Lossy();
    }
  }
  // The file had no properties table, so the writer must add it and store the value even though
  // the clients table is unusable.
  database.setSyncGeneration(9);
  database.closeDatabase();

  TestDatabase db(path, false);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM clients"), "0");
  EXPECT_EQ(db.scalar("SELECT value FROM properties WHERE key = 'sync_generation'"), "9");
}

}  // namespace
}  // namespace corvane_test
