// Every opener of the admin database refuses a symbolic link at its name:
// SQLite would follow it, and a pass would read or change a database that is
// not the store's, or create one wherever a dangling link points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "corvane/KVRAdminDatabase.h"
#include "corvane/KVRConflictManager.h"
#include "corvane/KVRDataManager.h"
#include "corvane/KVRException.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace corvane_test {
namespace {

struct Opener {
  const char* name;
  std::function<void(const WbString& dataDirectory)> use;
};

const Opener kOpeners[] = {
    {"data manager load",
     [](const WbString& directory) {
       KVRDataManager manager(directory);
       (void)manager.loadAdminDatabaseWithoutNotifications();
     }},
    {"data manager first write",
     [](const WbString& directory) {
       KVRDataManager manager(directory);
       manager.noteChangesFromClient(KVRClient("com.example.new", "", {}), "_idNumber", nullptr);
     }},
    {"conflict count",
     [](const WbString& directory) { KVRConflictManager(directory, 0).updateCountFile(); }},
    {"archive import's writer",
     [](const WbString& directory) {
       KVRAdminDatabase database(directory.stringByAppendingPathComponent("admin.syncdb"), nullptr);
       database.addClient(KVRClient("com.example.new", "", {}));
     }},
};

// What the opener raised; nothing when it did not raise.
std::optional<std::string> reasonRaisedBy(const Opener& opener, const std::string& directory) {
  try {
    opener.use(WbString(directory));
  } catch (const KVRException& exception) {
    return exception.reason().utf8Lossy();
  }
  return std::nullopt;
}

TEST(AdminDatabaseLink, EveryOpenerRefusesALinkAndTouchesNothingItLeadsTo) {
  for (const Opener& opener : kOpeners) {
    SCOPED_TRACE(opener.name);
    TempDir store;
    TempDir outside;
    const std::string link = store / "admin.syncdb";
    const std::string refusal = "admin database " + link + " is a symbolic link and is not opened";

    // A sound database, with a client of the retired vendor, outside.
    writeAdminDatabase(outside / "admin.syncdb",
                       {.clients = {{"com.palimo.sync", {{"Contacts", 1}}}}});
    const std::string before = readFile(outside / "admin.syncdb");
    ASSERT_EQ(::symlink((outside / "admin.syncdb").c_str(), link.c_str()), 0);
    EXPECT_EQ(reasonRaisedBy(opener, store.path()), refusal);
    EXPECT_EQ(readFile(outside / "admin.syncdb"), before);
    EXPECT_EQ(listDirectory(outside.path()), (std::vector<std::string>{"admin.syncdb"}));

    // Dangling: SQLite would create the database where it points.
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink((outside / "made.syncdb").c_str(), link.c_str()), 0);
    EXPECT_EQ(reasonRaisedBy(opener, store.path()), refusal);
    EXPECT_FALSE(pathExists(outside / "made.syncdb"));
    EXPECT_EQ(listDirectory(store.path()), (std::vector<std::string>{"admin.syncdb"}));
  }
}

// A store reached through a link of the user's own is still the store.
TEST(AdminDatabaseLink, ADataDirectoryReachedThroughALinkIsOpened) {
  TempDir dir;
  makeDirectories(dir / "real");
  writeAdminDatabase(dir / "real/admin.syncdb",
                     {.clients = {{"com.example.a", {{"Contacts", 1}}}}});
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  const WbString linked(dir / "link");

  KVRDataManager manager(linked);
  ASSERT_TRUE(manager.loadAdminDatabaseWithoutNotifications());
  ASSERT_EQ(manager.allClients().size(), 1u);
  manager.disableFlush();
  manager.allClients()[0]->_setIdNumber(9);
  manager.enableFlush();
  KVRConflictManager(linked, 0).updateCountFile();

  TestDatabase db(dir / "real/admin.syncdb", false);
  EXPECT_EQ(db.scalar("SELECT id_number FROM clients"), "9");
  EXPECT_EQ(readFile(dir / "real/conflict.count"), "0");
}

}  // namespace
}  // namespace corvane_test
