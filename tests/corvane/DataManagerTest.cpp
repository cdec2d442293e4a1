#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>

#include "base/WbStopRequest.h"
#include "corvane/KVRSqlite.h"

#include "corvane/KVRDataManager.h"
#include "corvane/KVRException.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace corvane_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets a directory of its own, which holds no database until createClients writes one.
class DataManagerTest : public ::testing::Test {
 protected:
  // The manager is told the directory alone, so this file name has to be the one it looks for
  // there.
  std::string databasePath() const { return dir_ / "admin.syncdb"; }
  WbString dataDirectory() const { return WbString(dir_.path()); }

  void createClients(const std::vector<AdminClient>& clients) {
    writeAdminDatabase(databasePath(), {.clients = clients});
  }

  // Every stored row of the tables a pass may change, for before/after checks.
  Rows everything() {
    TestDatabase db(databasePath(), false);
    Rows all;
    // The leading letter tags a row with its table, so equal values from two tables cannot be
    // confused, and the order by rowid lets two snapshots be compared element by element. The
    // rowid is part of the row, so a row deleted and inserted again under another rowid counts as
    // a change.
    for (const char* sql : {"SELECT 'c', rowid, client_id, id_number FROM clients ORDER BY rowid",
                            "SELECT 's', rowid, client_id, data_class, sync_mode FROM sync_states"
                            " ORDER BY rowid",
                            "SELECT 'x', rowid, client_id, key, value FROM client_changes"
                            " ORDER BY rowid"}) {
      const Rows rows = db.rows(sql);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  }

  TempDir dir_;
};

// Keeps the order of the list, so comparing the result checks the order as well as the members.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<KVRClient>>& clients) {
  std::vector<std::string> ids;
  for (const auto& client : clients) ids.push_back(client->clientId().utf8Lossy());
  return ids;
}

// A missing database is answered with false and not with an exception, and the manager stays
// usable afterwards: its lists are empty, unregistering reports false, and a flush with nothing
// held back does no harm. SQLite's default open flags would create the file, which the last check
// rules out.
TEST_F(DataManagerTest, WithoutADatabaseLoadAnswersNoAndCreatesNothing) {
  KVRDataManager manager(dataDirectory());
  EXPECT_FALSE(manager.loadAdminDatabaseWithoutNotifications());
  EXPECT_TRUE(manager.allClients().empty());
  EXPECT_TRUE(manager.dataClasses().empty());
  manager.disableFlush();
  EXPECT_FALSE(manager.unregisterClientWithIdentifier("com.example.a"));
  manager.enableFlush();
  EXPECT_TRUE(listDirectory(dir_.path()).empty());
}

TEST_F(DataManagerTest, LoadsClientsStatesAndClassesInRowidOrder) {
  // Sorting by identifier would put alpha first and sorting by ascending id number would put mid
  // first, so the expected order can come from neither.
  createClients({{"zeta", {{"Notes", 2}, {"Contacts", 1}}, 7},
                 {"alpha", {{"Calendars", 0}}, 3},
                 {"mid", {}, 0}});
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());

  const auto& clients = manager.allClients();
  EXPECT_EQ(idsOf(clients), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(clients[0]->idNumber(), 7);
  ASSERT_EQ(clients[0]->syncStates().size(), 2u);
  EXPECT_EQ(clients[0]->syncStates()[0]->dataClass(), WbString("Notes"));
  EXPECT_EQ(clients[0]->syncStates()[0]->syncMode(), 2);
  EXPECT_EQ(clients[0]->syncStates()[1]->dataClass(), WbString("Contacts"));
  EXPECT_TRUE(clients[2]->syncStates().empty());

  std::vector<std::string> classes;
  for (const auto& dataClass : manager.dataClasses())
    classes.push_back(dataClass->name().utf8Lossy());
  // The classes come in the order in which the clients above first name them: Notes and Contacts
  // from zeta, then Calendars from alpha.
  EXPECT_EQ(classes, (std::vector<std::string>{"Notes", "Contacts", "Calendars"}));
}

TEST_F(DataManagerTest, ClientThatOutlivesItsManagerStillHasItsStates) {
  createClients({{"a", {{"Notes", 2}, {"Mail", 1}}}, {"b", {{"Mail", 4}}}});
  std::shared_ptr<KVRClient> kept;
  {
    KVRDataManager manager(dataDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
    // The shared pointer is copied inside the block because the manager is destroyed at its
    // closing brace.
    kept = manager.allClients()[0];
  }
  // Its text is read from what the load kept, first asked for only now.
  EXPECT_EQ(kept->clientId(), WbString("a"));
  EXPECT_EQ(kept->displayName(), WbString(""));
  ASSERT_EQ(kept->syncStates().size(), 2u);
  EXPECT_EQ(kept->syncStates()[1]->dataClass(), WbString("Mail"));
  // No manager is left to write it: the change stays in the object.
  kept->syncStates()[0]->setSyncMode(3);
  kept->_setIdNumber(8);
  TestDatabase db(databasePath(), false);
  // These are the modes createClients stored: 2 and 1 for a, 4 for b. The 3 set on the kept
  // client's first state did not reach the file.
  EXPECT_EQ(db.rows("SELECT sync_mode FROM sync_states ORDER BY rowid"),
            (Rows{{"2"}, {"1"}, {"4"}}));
  // A state keeps what it needs of the load once its client is gone too.
  const std::shared_ptr<KVRSyncState> state = kept->syncStates()[1];
  // Lets go of the client; state is a shared pointer of its own and so outlives it.
  kept.reset();
  EXPECT_EQ(state->dataClass(), WbString("Mail"));
  EXPECT_EQ(state->syncMode(), 1);
}

// Unregistering inside a range-for over allClients() must not disturb the loop. The walk still
// meets a, b and c although a and b are removed on the way; erasing from the very vector being
// walked would invalidate its iterators.
TEST_F(DataManagerTest, UnregisterRemovesTheClientWithItsStatesWhileTheListIsWalked) {
  createClients({{"a", {{"Notes", 1}}}, {"b", {{"Notes", 1}, {"Mail", 2}}}, {"c", {{"Mail", 1}}}});
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  manager.disableFlush();
  std::vector<std::string> walked;
  for (const auto& client : manager.allClients()) {
    walked.push_back(client->clientId().utf8Lossy());
    if (client->clientId() != WbString("c")) {
      EXPECT_TRUE(manager.unregisterClientWithIdentifier(client->clientId()));
    }
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "c"}));
  // A second removal of the same identifier and one of an identifier never loaded both report
  // false and do not raise.
  EXPECT_FALSE(manager.unregisterClientWithIdentifier("a"));
  EXPECT_FALSE(manager.unregisterClientWithIdentifier("unknown"));
  // The manager's list shows the removals before the flush; the database catches up at
  // enableFlush.
  EXPECT_EQ(idsOf(manager.allClients()), (std::vector<std::string>{"c"}));
  manager.enableFlush();

  TestDatabase db(databasePath(), false);
  EXPECT_EQ(db.rows("SELECT client_id FROM clients"), (Rows{{"c"}}));
  // The one state of a and the two of b went with their clients, which leaves c's Mail.
  EXPECT_EQ(db.rows("SELECT client_id, data_class FROM sync_states"), (Rows{{"c", "Mail"}}));
}

TEST_F(DataManagerTest, WritesAreHeldBackUntilEnableFlush) {
  createClients({{"a", {{"Notes", 1}}}, {"b", {{"Notes", 1}}}});
  const Rows before = everything();
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  manager.disableFlush();
  // The held-back work touches all three tables: a mode for a, an id number for b and two change
  // records. The removal of a comes last, so the mode set on it earlier has no row left to land
  // in.
  manager.allClients()[0]->syncStates()[0]->setSyncMode(3);
  manager.allClients()[1]->_setIdNumber(9);
  manager.noteChangesFromClient(*manager.allClients()[1], "_idNumber", nullptr);
  const WbString value("v");
  manager.noteChangesFromClient(*manager.allClients()[0], "other", &value);
  manager.unregisterClientWithIdentifier("a");
  // This reads through another connection, so a write already committed would show up here.
  EXPECT_EQ(everything(), before);
  manager.enableFlush();

  TestDatabase db(databasePath(), false);
  EXPECT_EQ(db.rows("SELECT client_id, id_number FROM clients"), (Rows{{"b", "9"}}));
  // A null value pointer reads back as NULL. The record noted for a survives the removal of a, so
  // unregistering a client does not discard changes already noted for it.
  EXPECT_EQ(db.rows("SELECT client_id, key, value FROM client_changes ORDER BY rowid"),
            (Rows{{"b", "_idNumber", "NULL"}, {"a", "other", "v"}}));
}

TEST_F(DataManagerTest, WithFlushEnabledWritesGoOutAtOnce) {
  createClients({{"a", {{"Notes", 1}}}});
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  // With no disableFlush before it, the new mode must be in the file when setSyncMode returns. The
  // manager is still alive at the check, so the write cannot have waited for its destructor.
  manager.allClients()[0]->syncStates()[0]->setSyncMode(5);
  TestDatabase db(databasePath(), false);
  EXPECT_EQ(db.scalar("SELECT sync_mode FROM sync_states"), "5");
}

// The exception destroys the manager while flushing is still disabled. Its destructor must then
// drop the held-back writes, or a pass that failed half way would leave half its changes in the
// database.
TEST_F(DataManagerTest, PassThatRaisesBeforeEnableFlushLeavesTheDatabaseAsItWas) {
  createClients({{"a", {{"Notes", 1}}}, {"b", {{"Mail", 2}}}});
  const Rows before = everything();
  // The manager is local to this statement, so unwinding has destroyed it before the rows are
  // compared.
  EXPECT_THROW(
      {
        KVRDataManager manager(dataDirectory());
        ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
        manager.disableFlush();
        for (const auto& client : manager.allClients()) {
          for (const auto& state : client->syncStates()) state->setSyncMode(3);
          client->_setIdNumber(1);
          manager.noteChangesFromClient(*client, "_idNumber", nullptr);
        }
        manager.unregisterClientWithIdentifier("b");
        throw KVRException("TestFailure", "the pass failed");
      },
      KVRException);
  EXPECT_EQ(everything(), before);
}

TEST_F(DataManagerTest, FlushThatFailsPartWayWritesNothing) {
  createClients({{"a", {{"Notes", 1}}}, {"b", {{"Mail", 2}}}});
  {
    TestDatabase db(databasePath(), false);
    // A constraint, not a trigger: the framework's connections run none.
    db.exec(
        "DROP TABLE client_changes;"
        "CREATE TABLE client_changes (client_id TEXT NOT NULL, key TEXT NOT NULL"
        " CONSTRAINT b_is_kept CHECK (client_id <> 'b'), value TEXT)");
  }
  const Rows before = everything();
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  manager.disableFlush();
  for (const auto& client : manager.allClients()) client->syncStates()[0]->setSyncMode(3);
  manager.unregisterClientWithIdentifier("a");
  // The sync modes are written first, the changes after them.
  manager.noteChangesFromClient(*manager.allClients()[0], "_idNumber", nullptr);
  try {
    manager.enableFlush();
    FAIL() << "the refused change went unreported";
  } catch (const KVRException& e) {
    EXPECT_NE(e.reason().utf8Lossy().find("b_is_kept"), std::string::npos)
        << e.reason().utf8Lossy();
  }
  EXPECT_EQ(everything(), before);
}

// The batched writer must store exactly what a row-by-row one would: rows
// with gaps in their rowids, runs of equal and of counting values, values
// that do not follow any run, and rows written twice.
TEST_F(DataManagerTest, HeldBackWritesLandExactlyAsMade) {
  std::vector<AdminClient> clients;
  for (int i = 0; i < 120; ++i) {
    clients.push_back({"client" + std::to_string(i), {{"Notes", 1}, {"Mail", 1}, {"Contacts", 1}}});
  }
  createClients(clients);
  {
    TestDatabase db(databasePath(), false);
    // Makes the gaps. With rowids 1 to 120 the clients at 7, 14 and so on up to 119 go, 17 in all.
    // The order matters: the second DELETE looks up which clients are left, to remove the states
    // of those that are not.
    db.exec(
        "DELETE FROM clients WHERE rowid % 7 = 0;"
        "DELETE FROM sync_states WHERE rowid % 5 = 0"
        " OR client_id NOT IN (SELECT client_id FROM clients)");
  }
  std::map<std::string, std::string> expectedModes;
  std::map<std::string, std::string> expectedIds;
  {
    KVRDataManager manager(dataDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
    // A fixed seed makes each run use the same numbers, as the standard defines the sequence of
    // mt19937.
    std::mt19937 random(42);
    manager.disableFlush();
    std::int64_t id = 0;
    for (const auto& client : manager.allClients()) {
      const std::string name = client->clientId().utf8Lossy();
      for (const auto& state : client->syncStates()) {
        // About three states in four get 3, which builds runs of equal values. The others get
        // something between -500 and 499, which usually breaks the run.
        const int mode = random() % 4 == 0 ? static_cast<int>(random() % 1000) - 500 : 3;
        state->setSyncMode(mode);
        expectedModes[name + "/" + state->dataClass().utf8Lossy()] = std::to_string(mode);
      }
      // Id numbers count up by one and jump by 10 about once in five, so counting runs end at
      // irregular places. The variable stays positive even when the client is given -id below:
      // after 5 and -5 comes 6 or 15.
      id = random() % 5 == 0 ? id + 10 : id + 1;
      client->_setIdNumber(id);
      // Writes the same row a second time within one flush. The later value has to win, and the
      // expectation is therefore taken from the client afterwards.
      if (random() % 6 == 0) client->_setIdNumber(-id);
      expectedIds[name] = std::to_string(client->idNumber());
    }
    manager.enableFlush();
  }
  TestDatabase db(databasePath(), false);
  // Keyed by client and class, the comparison does not depend on the order in which the rows come
  // back, and a missing row shows as a missing key.
  std::map<std::string, std::string> storedModes;
  for (const auto& row : db.rows("SELECT client_id, data_class, sync_mode FROM sync_states")) {
    storedModes[row[0] + "/" + row[1]] = row[2];
  }
  std::map<std::string, std::string> storedIds;
  for (const auto& row : db.rows("SELECT client_id, id_number FROM clients")) {
    storedIds[row[0]] = row[1];
  }
  EXPECT_EQ(storedModes, expectedModes);
  EXPECT_EQ(storedIds, expectedIds);
}

// The two bulk routes (the mark of every client, the removal of one
// prefix's clients as a range) against the walk over loaded objects they
// stand in for, on copies of one database: every stored row, with its
// type, must come out the same. Each case is a shape a store may have.
struct BulkCase {
  const char* name;
  const char* sql;  // run after the admin schema is made
};

const BulkCase kBulkCases[] = {
    {"plain",
     "INSERT INTO data_classes VALUES ('Notes'), ('Mail');"
     "INSERT INTO clients VALUES ('com.example.a', 5, 'A'), ('com.palimo.b', 0, NULL),"
     " ('com.palimo.c', 9, 'C'), ('org.example.d', 1, '');"
     "INSERT INTO sync_states VALUES ('com.example.a', 'Notes', 1), ('com.palimo.b', 'Notes', 2),"
     " ('com.palimo.b', 'Mail', 0), ('com.palimo.c', 'Mail', 1), ('org.example.d', 'Notes', 0)"},
    // Rowid gaps (negative and past 32 bits too), states out of their
    // clients' order, states whose client is gone (of the prefix, too), an
    // empty identifier.
    {"gaps, orphans and disorder",
     "INSERT INTO clients (rowid, client_id, id_number) VALUES (3, 'com.palimo.x', 1),"
     " (10, 'b', 2), (11, '', 3), (40, 'com.palimo.a', 4), (41, 'c', 5),"
     " (-2, 'com.palimo.n', 6), (4294967296, 'com.palimo.b', 7);"
     "INSERT INTO sync_states VALUES ('c', 'Notes', 1), ('com.palimo.gone', 'Notes', 1),"
     " ('com.palimo.a', 'Notes', 2), ('gone', 'Mail', 1), ('', 'Notes', 0),"
     " ('com.palimo.x', 'Mail', 1), ('b', 'Mail', 2), ('com.palimo.a', 'Mail', 0);"
     "DELETE FROM sync_states WHERE rowid = 4"},
    // Identifiers just outside the prefix and one with bytes past ASCII.
    {"around the prefix",
     "INSERT INTO clients (client_id) VALUES ('com.palimo'), ('com.palimo/'), ('com.palimo-'),"
     " ('com.palimn.z'), ('com.palimo.'), (CAST(X'636F6D2E70616C696D6F2EFF' AS TEXT)),"
     " ('Com.palimo.a');"
     "INSERT INTO sync_states SELECT client_id, 'Notes', 1 FROM clients"},
    // A blob identifier with the prefix reads as its bytes; its removal
    // by text leaves the blob row and takes the text-keyed states.
    {"blob identifier",
     "INSERT INTO clients VALUES (X'636F6D2E70616C696D6F2E62', 3, 'B'), ('com.palimo.t', 0, NULL),"
     " (X'7A', 0, NULL);"
     "INSERT INTO sync_states VALUES ('com.palimo.b', 'Notes', 1), ('com.palimo.t', 'Notes', 1),"
     " (X'636F6D2E70616C696D6F2E74', 'Mail', 1)"},
    // Under a case-blind key the range holds identifiers without the
    // prefix's bytes.
    {"case-blind identifiers",
     "DROP TABLE clients; DROP TABLE sync_states;"
     "CREATE TABLE clients (client_id TEXT COLLATE NOCASE PRIMARY KEY NOT NULL,"
     " id_number INTEGER NOT NULL DEFAULT 0, display_name TEXT);"
     "CREATE TABLE sync_states (client_id TEXT COLLATE NOCASE NOT NULL, data_class TEXT NOT NULL,"
     " sync_mode INTEGER NOT NULL);"
     "INSERT INTO clients (client_id) VALUES ('COM.PALIMO.X'), ('com.palimo.y');"
     "INSERT INTO sync_states VALUES ('com.palimo.x', 'Notes', 1), ('COM.PALIMO.Y', 'Notes', 1)"},
    // Only the states' identifiers compare case-blind: the removed ones
    // then also name states in other cases, inside the range and out.
    {"case-blind state identifiers",
     "DROP TABLE sync_states;"
     "CREATE TABLE sync_states (client_id TEXT COLLATE NOCASE NOT NULL, data_class TEXT NOT NULL,"
     " sync_mode INTEGER NOT NULL, PRIMARY KEY (client_id, data_class));"
     "INSERT INTO clients (client_id) VALUES ('com.palimo.x'), ('com.palimo.y'), ('b');"
     "INSERT INTO sync_states VALUES ('COM.PALIMO.X', 'Notes', 1), ('com.palimo.y', 'Notes', 1),"
     " ('com.palimo.Y', 'Mail', 1), ('com.palimo.z', 'Notes', 1), ('B', 'Notes', 1)"},
    // Without clients the states are never read.
    {"no clients and no state table", "DROP TABLE sync_states"},
};

class BulkRouteTest : public DataManagerTest, public ::testing::WithParamInterface<BulkCase> {
 protected:
  WbString copyDirectory() const { return WbString(copy_.path()); }

  void SetUp() override {
    {
      TestDatabase db(databasePath());
      db.exec(adminSchema());
      db.exec(GetParam().sql);
    }
    std::filesystem::copy_file(databasePath(), copy_ / "admin.syncdb");
  }

  static Rows stored(const std::string& path) {
    TestDatabase db(path, false);
    Rows all;
    for (const char* sql : {"SELECT 'c', rowid, quote(client_id), quote(id_number),"
                            " quote(display_name) FROM clients ORDER BY rowid",
                            "SELECT 's', rowid, quote(client_id), data_class, quote(sync_mode)"
                            " FROM sync_states ORDER BY rowid",
                            "SELECT 'x', rowid, quote(client_id), key, quote(value)"
                            " FROM client_changes ORDER BY rowid"}) {
      try {
        const Rows rows = db.rows(sql);
        all.insert(all.end(), rows.begin(), rows.end());
      } catch (...) {
        all.push_back({"no table"});
      }
    }
    return all;
  }

  TempDir copy_;
};

TEST_P(BulkRouteTest, MarkOfEveryClientWritesWhatTheObjectWalkWrites) {
  {
    KVRDataManager manager(dataDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
    manager.disableFlush();
    std::int64_t idNumber = 0;
    for (const auto& client : manager.allClients()) {
      for (const auto& state : client->syncStates()) state->setSyncMode(3);
      client->_setIdNumber(++idNumber);
      manager.noteChangesFromClient(*client, "_idNumber", nullptr);
    }
    manager.enableFlush();
  }
  {
    KVRDataManager manager(copyDirectory());
    ASSERT_TRUE(manager.markEveryClient(3, "_idNumber"));
  }
  EXPECT_EQ(stored(copy_ / "admin.syncdb"), stored(databasePath()));
}

TEST_P(BulkRouteTest, PrefixLoadFindsAndRemovesWhatTheFullLoadDoes) {
  const WbString prefix("com.palimo.");
  const auto unregisterWithPrefix = [&](KVRDataManager& manager) {
    std::vector<std::string> removed;
    manager.disableFlush();
    for (const auto& client : manager.allClients()) {
      if (!client->clientId().hasPrefix(prefix)) continue;
      EXPECT_TRUE(manager.unregisterClientWithIdentifier(client->clientId()));
      removed.push_back(client->clientId().utf8Lossy());
    }
    manager.enableFlush();
    return removed;
  };
  std::vector<std::string> expected;
  {
    KVRDataManager manager(dataDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
    expected = unregisterWithPrefix(manager);
  }
  {
    KVRDataManager manager(copyDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications(prefix));
    EXPECT_EQ(unregisterWithPrefix(manager), expected);
  }
  EXPECT_EQ(stored(copy_ / "admin.syncdb"), stored(databasePath()));
}

// What a pass may ask of each client, read only after the whole list was
// walked, as the prefix load leaves the names and id numbers for then.
TEST_P(BulkRouteTest, PrefixLoadHandsOutTheClientsOfTheFullLoad) {
  const WbString prefix("com.palimo.");
  using Seen = std::vector<std::tuple<std::string, std::string, std::int64_t>>;
  const auto seen = [&](const std::vector<std::shared_ptr<KVRClient>>& clients) {
    Seen result;
    for (const auto& client : clients) {
      if (!client->clientId().hasPrefix(prefix)) continue;
      result.emplace_back(client->clientId().utf8Lossy(), client->displayName().utf8Lossy(),
                          client->idNumber());
    }
    return result;
  };
  KVRDataManager full(dataDirectory());
  ASSERT_TRUE(full.loadAdminDatabaseWithoutNotifications());
  KVRDataManager byPrefix(dataDirectory());
  ASSERT_TRUE(byPrefix.loadAdminDatabaseWithoutNotifications(prefix));
  EXPECT_EQ(seen(byPrefix.allClients()), seen(full.allClients()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, BulkRouteTest, ::testing::ValuesIn(kBulkCases),
                         [](const ::testing::TestParamInfo<BulkCase>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// The names and id numbers of a prefix load are read at their first use:
// a number set before then is not replaced by the stored one, a client kept
// through another's removal still reads its row, and one that outlives its
// manager reads them on a connection of its own.
TEST_F(DataManagerTest, PrefixLoadReadsNamesAndIdNumbersWhenFirstAsked) {
  createClients({{"com.palimo.a", {}, 4, "Phone"},
                 {"com.example.b", {}, 5, "Other"},
                 {"com.palimo.c", {}, 6, "Tablet"},
                 {"com.palimo.d", {}, 7, "Watch"}});
  const WbString prefix("com.palimo.");
  {
    KVRDataManager manager(dataDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications(prefix));
    const auto& clients = manager.allClients();
    ASSERT_EQ(idsOf(clients),
              (std::vector<std::string>{"com.palimo.a", "com.palimo.c", "com.palimo.d"}));
    manager.disableFlush();
    clients[0]->_setIdNumber(40);
    EXPECT_EQ(clients[0]->idNumber(), 40);
    EXPECT_EQ(clients[0]->displayName(), WbString("Phone"));
    manager.enableFlush();
  }
  std::shared_ptr<KVRClient> outliving;
  {
    KVRDataManager manager(dataDirectory());
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications(prefix));
    const std::vector<std::shared_ptr<KVRClient>> clients = manager.allClients();
    EXPECT_TRUE(manager.unregisterClientWithIdentifier(clients[2]->clientId()));
    EXPECT_EQ(clients[1]->idNumber(), 6);
    EXPECT_EQ(clients[1]->displayName(), WbString("Tablet"));
    ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications(prefix));
    outliving = manager.allClients()[1];
  }
  EXPECT_EQ(outliving->clientId(), WbString("com.palimo.c"));
  EXPECT_EQ(outliving->displayName(), WbString("Tablet"));
  EXPECT_EQ(outliving->idNumber(), 6);
  TestDatabase db(databasePath(), false);
  EXPECT_EQ(db.rows("SELECT client_id, id_number FROM clients ORDER BY rowid"),
            (Rows{{"com.palimo.a", "40"}, {"com.example.b", "5"}, {"com.palimo.c", "6"}}));
}

// The prefix test on stored bytes against the one on the decoded text, for
// every pair, the stored side asked before anything decodes the client.
TEST_F(DataManagerTest, PrefixTestOfAStoredIdentifierAnswersAsTheTextDoes) {
  const std::vector<std::string> ids = {"com.palimo.a",
                                        "com.palimo",
                                        "com.palimoX.b",
                                        "com.palimo.\xff",
                                        "\xc3\xa9t\xc3\xa9",
                                        "\xe9t\xe9",
                                        ""};
  std::vector<AdminClient> clients;
  for (const std::string& id : ids) clients.push_back({id, {}});
  createClients(clients);
  const std::vector<WbString> prefixes = {
      WbString("com.palimo."),    WbString(""),          WbString("com.palimo.a"),
      WbString("com.palimo.a."),  WbString("\xc3\xa9t"), WbString(std::string_view("\xe9t")),
      WbString("com.palimo.\xff")};
  for (std::size_t p = 0; p < prefixes.size(); ++p) {
    KVRDataManager stored(dataDirectory());
    KVRDataManager decoded(dataDirectory());
    ASSERT_TRUE(stored.loadAdminDatabaseWithoutNotifications());
    ASSERT_TRUE(decoded.loadAdminDatabaseWithoutNotifications());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(stored.allClients()[i]->clientIdHasPrefix(prefixes[p]),
                decoded.allClients()[i]->clientId().hasPrefix(prefixes[p]))
          << "identifier " << i << ", prefix " << p;
    }
  }
}

// By the object, as by its identifier: once only, and a client of an
// earlier load by the identifier it shares with one of the current list.
TEST_F(DataManagerTest, UnregisterAClientObjectAsItsIdentifier) {
  createClients({{"a", {{"Notes", 1}}}, {"b", {{"Mail", 1}}}, {"c", {}}});
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  const std::vector<std::shared_ptr<KVRClient>> earlier = manager.allClients();
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  const std::vector<std::shared_ptr<KVRClient>> current = manager.allClients();
  manager.disableFlush();
  EXPECT_TRUE(manager.unregisterClient(*current[0]));
  EXPECT_FALSE(manager.unregisterClient(*current[0]));
  EXPECT_TRUE(manager.unregisterClient(*earlier[2]));
  EXPECT_FALSE(manager.unregisterClient(*current[2]));
  manager.enableFlush();
  EXPECT_EQ(idsOf(manager.allClients()), (std::vector<std::string>{"b"}));
  TestDatabase db(databasePath(), false);
  EXPECT_EQ(db.rows("SELECT client_id FROM clients"), (Rows{{"b"}}));
  EXPECT_EQ(db.rows("SELECT client_id FROM sync_states"), (Rows{{"b"}}));
}

TEST_F(DataManagerTest, ManyChangesAreAppendedInOrder) {
  createClients({{"a", {}}});
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  manager.disableFlush();
  Rows expected;
  for (int i = 0; i < 600; ++i) {
    // This string is gone at the end of each turn while the flush comes after the loop, so the
    // manager must hold the text itself and not the pointer. Even turns pass null: 0 is stored as
    // NULL, 1 as "1".
    const WbString value(std::to_string(i));
    manager.noteChangesFromClient(*manager.allClients()[0], "key", i % 2 ? &value : nullptr);
    expected.push_back({"a", "key", i % 2 ? std::to_string(i) : "NULL"});
  }
  manager.enableFlush();
  TestDatabase db(databasePath(), false);
  EXPECT_EQ(db.rows("SELECT client_id, key, value FROM client_changes ORDER BY rowid"), expected);
}

// Enough rows that the flush's statements run past SQLite's first look at
// the clock and the stop request.
std::vector<AdminClient> manyClients() {
  constexpr int kClients = 3000;
  std::vector<AdminClient> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.push_back({"com.example.client" + std::to_string(i), {{"Notes", 1}, {"Mail", 2}}});
  }
  return clients;
}

struct StopRequestCleared {
  ~StopRequestCleared() { wb::clearStopRequest(); }
};

// A stop asked for while a pass runs (as a signal handler does) interrupts
// the statement the flush is in; the transaction is rolled back.
TEST_F(DataManagerTest, AStopDuringAPassInterruptsItsFlushAndWritesNothing) {
  createClients(manyClients());
  const Rows before = everything();
  const StopRequestCleared cleared;
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  manager.disableFlush();
  std::int64_t idNumber = 0;
  for (const auto& client : manager.allClients()) {
    if (idNumber == 1500) wb::requestStop(SIGTERM);
    for (const auto& state : client->syncStates()) state->setSyncMode(3);
    client->_setIdNumber(++idNumber);
  }
  try {
    manager.enableFlush();
    FAIL() << "the stop went unnoticed";
  } catch (const KVRException& e) {
    EXPECT_NE(e.reason().utf8Lossy().find("interrupted (the run was asked to stop)"),
              std::string::npos)
        << e.reason().utf8Lossy();
  }
  wb::clearStopRequest();
  EXPECT_EQ(everything(), before);
}

// SQL that runs past the connection's time limit is interrupted; a load
// that is interrupted raises rather than answer part of the clients.
TEST_F(DataManagerTest, SqlPastTheTimeLimitIsInterrupted) {
  createClients(manyClients());
  const Rows before = everything();
  struct LimitRestored {
    ~LimitRestored() { kvr::sql::setTimeLimitForTesting(kvr::sql::kTimeLimit); }
  } restored;
  kvr::sql::setTimeLimitForTesting(std::chrono::milliseconds(0));
  KVRDataManager manager(dataDirectory());
  try {
    (void)manager.loadAdminDatabaseWithoutNotifications();
    FAIL() << "the load ran past its limit unchecked";
  } catch (const KVRException& e) {
    EXPECT_NE(e.reason().utf8Lossy().find("interrupted (its SQL ran past the limit of 0 seconds)"),
              std::string::npos)
        << e.reason().utf8Lossy();
  }
  EXPECT_EQ(everything(), before);
}

// Another process shortens the database while a pass has it open in a
// transaction (the states read, the writes still to come): reading the pages
// that are gone is an error, never a signal from a memory map over them.
TEST_F(DataManagerTest, ADatabaseShortenedDuringAPassGivesAnError) {
  createClients(manyClients());
  KVRDataManager manager(dataDirectory());
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  manager.disableFlush();
  const auto clients = manager.allClients();
  ASSERT_EQ(clients[0]->syncStates().size(), 2u);
  ASSERT_EQ(::truncate(databasePath().c_str(), 4096), 0);
  // Removal by identifier reads the key indexes, which nothing read before.
  for (const auto& client : clients) manager.unregisterClientWithIdentifier(client->clientId());
  EXPECT_THROW(manager.enableFlush(), KVRException);
}

}  // namespace
}  // namespace corvane_test
