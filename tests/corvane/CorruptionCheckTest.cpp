#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>

#include "corvane/KVRDataManager.h"
#include "corvane/KVRDatabaseCheck.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using namespace testing_support;

namespace corvane_test {
namespace {

std::vector<AdminClient> someClients(int count) {
  std::vector<AdminClient> clients;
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
  writeAdminDatabase(path, {.clients = someClients(50)});
  TestDatabase db(path, false);
  db.exec(
      "UPDATE clients SET display_name = 'name ' || (100 - rowid);"
      "CREATE INDEX clients_by_name ON clients (display_name);"
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX clients_by_name ON clients (id_number)'"
      " WHERE name = 'clients_by_name';");
}

using Condition = KVRDatabaseVerdict::Condition;

// Every entry of the directory with the bytes of its files, so a check that
// changed, made or followed anything shows.
std::vector<std::string> contentsOf(const std::string& directory) {
  std::vector<std::string> contents;
  for (const std::string& name : listDirectory(directory)) {
    std::string path = directory + "/";
    path += name;
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    contents.push_back(name + (S_ISREG(info.st_mode) ? ": " + readFile(path) : " (not a file)"));
  }
  return contents;
}

struct CorruptionCase {
  friend void PrintTo(const CorruptionCase& c, std::ostream* out) { *out << c.name; }
  const char* name;
  // Builds whatever sits at the path, beside it, or holds it open; what is
  // expected of it; a part of the reason.
  std::function<void(const std::string& path, std::unique_ptr<TestDatabase>& holder)> make;
  Condition condition;
  const char* reasonPart;
};

class CorruptionCheck : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(CorruptionCheck, JudgesWhatIsAtThePathAndChangesNothing) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  std::unique_ptr<TestDatabase> holder;
  GetParam().make(path, holder);
  const auto before = contentsOf(dir.path());

  const KVRDatabaseVerdict verdict = _KVRCheckAdminDatabaseAtPath(WbString(path));
  EXPECT_EQ(verdict.condition, GetParam().condition) << verdict.reason.utf8Lossy();
  const std::string reason = verdict.reason.utf8Lossy();
  if (GetParam().condition == Condition::Damaged || GetParam().condition == Condition::Unknown) {
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
  } else {
    EXPECT_EQ(reason, "");
  }
  EXPECT_EQ(contentsOf(dir.path()), before);
}

void nothing(const std::string& /*path*/, std::unique_ptr<TestDatabase>& /*holder*/) {}
void soundDatabase(const std::string& path, std::unique_ptr<TestDatabase>& /*holder*/) {
  writeAdminDatabase(path, {.clients = someClients(3)});
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptionCheck,
    ::testing::Values(
        CorruptionCase{"NothingThere", nothing, Condition::Absent, ""},
        CorruptionCase{"SoundAdminDatabase", soundDatabase, Condition::Sound, ""},
        CorruptionCase{"ZeroLengthFile",
                       [](const std::string& path, auto&) { writeFile(path, ""); },
                       Condition::Damaged, "has no clients table"},
        CorruptionCase{"GarbageBytes",
                       [](const std::string& path, auto&) {
                         writeFile(path, std::string(8192, '\x5a') + "not a database");
                       },
                       Condition::Damaged, "is damaged: file is not a database"},
        CorruptionCase{"ValidHeaderOverDamagedPages",
                       [](const std::string& path, auto&) {
                         writeAdminDatabase(path, {.clients = someClients(400)});
                         struct stat info {};
                         ASSERT_EQ(::stat(path.c_str(), &info), 0);
                         ASSERT_GT(info.st_size, 4 * 4096);
                         overwrite(path, off_t{2} * 4096,
                                   std::string(std::size_t{2} * 4096, '\xa5'));
                       },
                       Condition::Damaged, "fails the integrity check: *** in database main ***; "},
        CorruptionCase{
            "IndexNoLongerMatchingItsTable",
            [](const std::string& path, auto&) { makeIndexThatNoLongerMatchesItsTable(path); },
            Condition::Damaged, "fails the integrity check"},
        CorruptionCase{"NoClientsTable",
                       [](const std::string& path, auto&) {
                         TestDatabase db(path);
                         db.exec("CREATE TABLE sync_states (client_id TEXT, data_class TEXT)");
                       },
                       Condition::Damaged, "has no clients table"},
        CorruptionCase{
            "Directory",
            [](const std::string& path, auto&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
            Condition::Damaged, "is not a regular file"},
        // Never opened: a reader of a FIFO would wait for a writer forever.
        CorruptionCase{
            "Fifo",
            [](const std::string& path, auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
            Condition::Damaged, "is not a regular file"},
        // A link is neither followed (the sound database beside it would
        // make it Sound) nor called damaged (the reset would then wipe).
        CorruptionCase{"SymbolicLinkToASoundDatabase",
                       [](const std::string& path, auto& holder) {
                         const std::string target = path + ".elsewhere";
                         soundDatabase(target, holder);
                         ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
                       },
                       Condition::Unknown, "is a symbolic link and is not opened"},
        CorruptionCase{"SymbolicLinkToDamagedBytes",
                       [](const std::string& path, auto&) {
                         writeFile(path + ".elsewhere", "not a database");
                         ASSERT_EQ(::symlink("admin.syncdb.elsewhere", path.c_str()), 0);
                       },
                       Condition::Unknown, "is a symbolic link and is not opened"},
        CorruptionCase{"DanglingSymbolicLink",
                       [](const std::string& path, auto&) {
                         ASSERT_EQ(::symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
                       },
                       Condition::Unknown, "is a symbolic link and is not opened"},
        // SQLite takes a journal it cannot stat for none, and would judge
        // the database without the rollback it may need.
        CorruptionCase{"JournalThatCannotBeLookedAt",
                       [](const std::string& path, auto& holder) {
                         soundDatabase(path, holder);
                         const std::string journal = path + "-journal";
                         ASSERT_EQ(::symlink(journal.c_str(), journal.c_str()), 0);
                       },
                       Condition::Unknown, "Too many levels of symbolic links"},
        // Another writer holds it past the busy timeout (a few seconds):
        // locked says nothing of its content.
        CorruptionCase{"LockedByAnotherWriter",
                       [](const std::string& path, auto& holder) {
                         soundDatabase(path, holder);
                         holder = std::make_unique<TestDatabase>(path, false);
                         holder->exec("BEGIN EXCLUSIVE; UPDATE clients SET id_number = 1");
                       },
                       Condition::Unknown, "database is locked"}),
    [](const auto& info) { return std::string(info.param.name); });

// Permissions do not stop root, so these are judged by a child that has
// dropped to an unprivileged user: what it may not look at or read is not
// known to be damaged.
TEST(CorruptionCheckTest, WhatTheUserMayNotReadIsUnknown) {
  struct Case {
    const char* name;
    mode_t fileMode;
    mode_t directoryMode;
    const char* failure;
  };
  for (const Case& c : {Case{"unreadable file", 0000, 0700, "Permission denied"},
                        Case{"unsearchable directory", 0600, 0600, "Permission denied"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string store = dir / "store";
    const std::string path = store + "/admin.syncdb";
    makeDirectories(store);
    writeAdminDatabase(path, {.clients = someClients(3)});
    const std::string before = readFile(path);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    giveToUnprivilegedUser(store);
    giveToUnprivilegedUser(path);
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(store.c_str(), c.directoryMode), 0);

    const std::string report = runAsUnprivilegedUser([&path] {
      const KVRDatabaseVerdict verdict = _KVRCheckAdminDatabaseAtPath(WbString(path));
      const bool corrupted = verdict.condition == Condition::Damaged;
      const bool unknown = verdict.condition == Condition::Unknown;
      return std::string(unknown ? "unknown" : "not unknown") + (corrupted ? ", YES: " : ", NO: ") +
             verdict.reason.utf8Lossy();
    });
    EXPECT_TRUE(report.starts_with("unknown, NO: ")) << report;
    EXPECT_NE(report.find(path), std::string::npos) << report;
    EXPECT_NE(report.find(c.failure), std::string::npos) << report;
    ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
    EXPECT_EQ(readFile(path), before);
  }
}

// The data directory may be reached through a link of the user's own; the
// database in it is the store's and is judged.
TEST(CorruptionCheckTest, ADatabaseInADirectoryReachedThroughALinkIsJudged) {
  TempDir dir;
  makeDirectories(dir / "real");
  writeAdminDatabase(dir / "real/admin.syncdb", {.clients = someClients(3)});
  writeFile(dir / "real/damaged.syncdb", "not a database");
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  EXPECT_EQ(_KVRCheckAdminDatabaseAtPath(WbString(dir / "link/admin.syncdb")).condition,
            Condition::Sound);
  EXPECT_EQ(_KVRCheckAdminDatabaseAtPath(WbString(dir / "link/damaged.syncdb")).condition,
            Condition::Damaged);
}

TEST(CorruptionCheckFixture, DamagedIndexPassesTheQuickCheck) {
  // The index case is only meaningful if the cheaper check misses it.
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  makeIndexThatNoLongerMatchesItsTable(path);
  TestDatabase db(path, false);
  EXPECT_EQ(db.scalar("PRAGMA quick_check"), "ok");
  EXPECT_NE(db.scalar("PRAGMA integrity_check"), "ok");
}

TEST(CorruptionCheckTest, HotJournalIsRolledBackToTheSoundDatabase) {
  TempDir dir;
  const std::string live = dir / "live.syncdb";
  writeAdminDatabase(live, {.clients = someClients(300)});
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

  EXPECT_NE(_KVRCheckAdminDatabaseAtPath(WbString(path)).condition, Condition::Damaged);
  EXPECT_FALSE(pathExists(path + "-journal"));
  TestDatabase db(path, false);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sync_states"), "900");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM clients WHERE display_name IS NOT NULL"), "0");
}

}  // namespace
}  // namespace corvane_test

namespace corvane_test {
namespace {

class HotJournalCheck : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string store_ = dir_ / "store";
  const std::string path_ = store_ + "/admin.syncdb";
  // Outside the store, as a file of the user's would be.
  const std::string outside_ = dir_ / "thesis.txt";

  void SetUp() override {
    makeDirectories(store_);
    writeFile(outside_, "four years of work\n");
    writeAdminDatabaseWithHotJournal(path_, {.clients = someClients(300)});
  }
};

// The fixture itself: plain SQLite, rolling the journal back, deletes the
// file the journal names.
TEST_F(HotJournalCheck, FixturePlainSqliteDeletesTheFileTheJournalNames) {
  nameSuperJournal(path_, outside_);
  {
    TestDatabase db(path_, false);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sync_states"), "900");
  }
  EXPECT_FALSE(pathExists(outside_));
}

// Neither check rolls such a journal back: the database is Unknown, the
// reason names the file, and nothing in the store or outside it changes.
TEST_F(HotJournalCheck, AJournalNamingASuperJournalIsNeverRolledBack) {
  nameSuperJournal(path_, outside_);
  const auto before = contentsOf(store_);
  for (const auto check : {&_KVRCheckAdminDatabaseAtPath, &_KVRCheckAdminDatabaseAtPathReadOnly}) {
    const KVRDatabaseVerdict verdict = check(WbString(path_));
    EXPECT_EQ(verdict.condition, Condition::Unknown) << verdict.reason.utf8Lossy();
    const std::string reason = verdict.reason.utf8Lossy();
    EXPECT_NE(reason.find("names " + outside_ + " as its super-journal"), std::string::npos)
        << reason;
    EXPECT_EQ(readFile(outside_), "four years of work\n");
    EXPECT_EQ(contentsOf(store_), before);
  }
  EXPECT_FALSE(_KVRDatabaseAtPathHasHotJournal(WbString(path_)));
}

// The look that changes nothing judges the database as the read-write check
// will, after the rollback, and leaves the journal and the database as they
// were.
TEST_F(HotJournalCheck, TheReadOnlyCheckRollsBackInMemoryOnly) {
  const auto before = contentsOf(store_);
  const KVRDatabaseVerdict verdict = _KVRCheckAdminDatabaseAtPathReadOnly(WbString(path_));
  EXPECT_EQ(verdict.condition, Condition::Sound) << verdict.reason.utf8Lossy();
  EXPECT_TRUE(_KVRDatabaseAtPathHasHotJournal(WbString(path_)));
  EXPECT_EQ(contentsOf(store_), before);

  EXPECT_EQ(_KVRCheckAdminDatabaseAtPath(WbString(path_)).condition, Condition::Sound);
  EXPECT_FALSE(pathExists(path_ + "-journal"));
  EXPECT_FALSE(_KVRDatabaseAtPathHasHotJournal(WbString(path_)));
}

// A database in WAL mode, cleanly closed and so without its "-wal" and
// "-shm", and one whose writer died with both left behind.
TEST(CorruptionCheckTest, TheReadOnlyCheckOfAWalDatabaseCreatesNothing) {
  TempDir dir;
  const std::string path = dir / "admin.syncdb";
  writeAdminDatabase(path, {.clients = someClients(30)});
  {
    TestDatabase db(path, false);
    EXPECT_EQ(db.scalar("PRAGMA journal_mode = WAL"), "wal");
  }
  ASSERT_EQ(listDirectory(dir.path()), std::vector<std::string>{"admin.syncdb"});
  KVRDatabaseVerdict verdict = _KVRCheckAdminDatabaseAtPathReadOnly(WbString(path));
  EXPECT_EQ(verdict.condition, Condition::Sound) << verdict.reason.utf8Lossy();
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"admin.syncdb"});

  // A writer's committed change still in its WAL is seen: its states are
  // gone.
  const std::string copy = dir / "copy";
  makeDirectories(copy);
  {
    TestDatabase writer(path, false);
    writer.exec("PRAGMA wal_autocheckpoint = 0; DELETE FROM sync_states");
    writeFile(copy + "/admin.syncdb", readFile(path));
    writeFile(copy + "/admin.syncdb-wal", readFile(path + "-wal"));
  }
  const auto before = contentsOf(copy);
  verdict = _KVRCheckAdminDatabaseAtPathReadOnly(WbString(copy + "/admin.syncdb"));
  EXPECT_EQ(verdict.condition, Condition::Sound) << verdict.reason.utf8Lossy();
  KVRDataManager manager(WbString(copy), KVRDataManager::Access::ReadOnly);
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  ASSERT_EQ(manager.allClients().size(), 30u);
  EXPECT_TRUE(manager.allClients()[0]->syncStates().empty());
  EXPECT_EQ(contentsOf(copy), before);
}

}  // namespace
}  // namespace corvane_test
