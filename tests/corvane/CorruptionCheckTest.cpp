#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "corvane/KVRPaths.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

std::vector<FixtureClient> someClients(int count) {
  std::vector<FixtureClient> clients;
  for (int i = 0; i < count; ++i) {
    const std::string id = "com.example.client" + std::to_string(i);
    clients.push_back({id, {{"Contacts", 1}, {"Calendars", 2}, {"Bookmarks", 1}}});
  }
  return clients;
}

void overwrite(const std::string& path, off_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

// The index is built on display names, then its definition says id numbers.
void makeIndexThatNoLongerMatchesItsTable(const std::string& path) {
  createAdminDatabase(path, someClients(50));
  TestDatabase db(path, false);
  db.exec(
      "UPDATE clients SET display_name = 'name ' || (100 - rowid);"
      "CREATE INDEX clients_by_name ON clients (display_name);"
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX clients_by_name ON clients (id_number)'"
      " WHERE name = 'clients_by_name';");
}

struct CorruptionCase {
  const char* name;
  // Builds whatever sits at the path; the answer expected for it.
  std::function<void(const std::string& path)> make;
  bool corrupted;
};

class CorruptionCheck : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(CorruptionCheck, AnswersForWhatIsAtThePath) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  GetParam().make(path);
  EXPECT_EQ(_KVRIsDatabaseAtPathCorrupted(WbString(path)), GetParam().corrupted);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptionCheck,
    ::testing::Values(
        CorruptionCase{"SoundAdminDatabase",
                       [](const std::string& path) { createAdminDatabase(path, someClients(3)); },
                       false},
        CorruptionCase{"ZeroLengthFile", [](const std::string& path) { writeFile(path, ""); },
                       true},
        CorruptionCase{"GarbageBytes",
                       [](const std::string& path) {
                         writeFile(path, std::string(8192, '\x5a') + "not a database");
                       },
                       true},
        CorruptionCase{"ValidHeaderOverDamagedPages",
                       [](const std::string& path) {
                         createAdminDatabase(path, someClients(400));
                         struct stat info {};
                         ASSERT_EQ(::stat(path.c_str(), &info), 0);
                         ASSERT_GT(info.st_size, 4 * 4096);
                         overwrite(path, 2 * 4096, std::string(2 * 4096, '\xa5'));
                       },
                       true},
        CorruptionCase{"IndexNoLongerMatchingItsTable", makeIndexThatNoLongerMatchesItsTable, true},
        CorruptionCase{"NoClientsTable",
                       [](const std::string& path) {
                         TestDatabase db(path);
                         db.exec("CREATE TABLE sync_states (client_id TEXT, data_class TEXT)");
                       },
                       true},
        CorruptionCase{"Directory",
                       [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorruptionCheckFixture, DamagedIndexPassesTheQuickCheck) {
  // The index case is only meaningful if the cheaper check misses it.
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  makeIndexThatNoLongerMatchesItsTable(path);
  TestDatabase db(path, false);
  EXPECT_EQ(db.scalar("PRAGMA quick_check"), "ok");
  EXPECT_NE(db.scalar("PRAGMA integrity_check"), "ok");
}

TEST(CorruptionCheckTest, MissingFileIsNotCorruptedAndIsNotCreated) {
  TempDir dir;
  EXPECT_FALSE(_KVRIsDatabaseAtPathCorrupted(WbString(dir / "admin.syncdb")));
  EXPECT_TRUE(listDirectory(dir.path()).empty());
}

TEST(CorruptionCheckTest, DanglingLinkCountsAsNothingThere) {
  TempDir dir;
  ASSERT_EQ(::symlink((dir / "elsewhere.syncdb").c_str(), (dir / "admin.syncdb").c_str()), 0);
  EXPECT_FALSE(_KVRIsDatabaseAtPathCorrupted(WbString(dir / "admin.syncdb")));
  EXPECT_FALSE(pathExists(dir / "elsewhere.syncdb"));
}

TEST(CorruptionCheckTest, DatabaseLockedByAnotherWriterIsNotCalledCorrupted) {
  // A YES here would have a sound store wiped; the check waits out its busy
  // timeout (a few seconds) and then cannot tell.
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  createAdminDatabase(path, someClients(3));
  TestDatabase writer(path, false);
  writer.exec("BEGIN EXCLUSIVE; UPDATE clients SET id_number = 1");
  EXPECT_FALSE(_KVRIsDatabaseAtPathCorrupted(WbString(path)));
  writer.exec("ROLLBACK");
}

TEST(CorruptionCheckTest, HotJournalIsRolledBackToTheSoundDatabase) {
  TempDir dir;
  const std::string live = dir / "live.syncdb";
  createAdminDatabase(live, someClients(300));
  const std::string before = readFile(live);

  // Snapshot a writer caught mid-transaction: its changed pages have spilled
  // into the database file and the journal holds the originals.
  const std::string path = dir / "admin.syncdb";
  {
    TestDatabase writer(live, false);
    writer.exec(
        "PRAGMA cache_size = 1; BEGIN;"
        "UPDATE clients SET display_name = hex(randomblob(200));"
        "DELETE FROM sync_states;");
    ASSERT_TRUE(pathExists(live + "-journal"));
    writeFile(path, readFile(live));
    writeFile(path + "-journal", readFile(live + "-journal"));
    writer.exec("ROLLBACK");
  }
  ASSERT_NE(readFile(path), before) << "the fixture must leave changed pages behind";

  EXPECT_FALSE(_KVRIsDatabaseAtPathCorrupted(WbString(path)));
  EXPECT_FALSE(pathExists(path + "-journal"));
  TestDatabase db(path, false);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sync_states"), "900");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM clients WHERE display_name IS NOT NULL"), "0");
}

}  // namespace
