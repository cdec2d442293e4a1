// The steps of the in-place upgrade and of the upgrade from version 0 that
// the framework takes on the store: another process moves the data
// directory (or its TFSM) away during the run and puts a link to somebody's
// directory in its place. Nothing may be written there, nor read from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "admin/ClientMaintenance.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "corvane/KVRDatabaseCheck.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"
#include "upgrade/RealRunEffects.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/SchemaSteps.h"
#include "upgrade/ToolRun.h"
#include "upgrade/UpgradeFromVersion0.h"

namespace fs = std::filesystem;

namespace upgrade_test {
namespace {

using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Makes the swap when the step is about to make the directory of that name,
// after everything the step looked at before.
class SwappingFileManager : public WbFileManager {
 public:
  std::string trigger;
  std::function<void()> swap;

  bool createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                         const WbDictionary* attributes, std::shared_ptr<WbError>* error) override {
    if (swap && name.utf8Lossy() == trigger) std::exchange(swap, nullptr)();
    return WbFileManager::createDirectoryAt(directory, name, attributes, error);
  }
};

void moveAwayAndLink(const fs::path& path, const fs::path& target) {
  fs::rename(path, path.string() + ".moved");
  fs::create_symlink(target, path);
}

struct Redirection {
  const char* label;
  // The step, run on the store.
  std::function<void(ToolRun&)> step;
  // The directory made just before the swap; empty: the swap comes before
  // the step.
  const char* trigger;
  // What is moved away, relative to the store (empty: the store itself),
  // and where its link leads, relative to the outside directory.
  const char* moved;
  const char* linkTarget;
  // What the step must have written in the store as it was moved.
  const char* written;
};

void PrintTo(const Redirection& redirection, std::ostream* out) { *out << redirection.label; }

class RedirectedStepsTest : public ::testing::TestWithParam<Redirection> {
 protected:
  void SetUp() override { WbFileManager::setDefaultManager(manager); }
  void TearDown() override { WbFileManager::setDefaultManager(nullptr); }

  TempDir root;
  std::shared_ptr<SwappingFileManager> manager = std::make_shared<SwappingFileManager>();
};

TEST_P(RedirectedStepsTest, NothingIsWrittenOutsideTheStore) {
  const fs::path store = fs::path(root.path()) / "store";
  makeDirectories(store / "TFSM");
  testing_support::AdminDatabase admin;
  admin.clients = {{"c1", {{"Contacts", 1}, {"Notes", 1}}, 1}};
  admin.conflicts = {{"c1", false}, {"c1", true}};
  testing_support::writeAdminDatabase(store / "admin.syncdb", admin);
  // Somebody's directory, with the places the steps write to ready.
  const fs::path outside = fs::path(root.path()) / "outside";
  makeDirectories(outside / "TFSM/Contacts");
  makeDirectories(outside / "TFSM/Notes");
  writeFile(outside / "kept", "x");
  const std::vector<std::string> outsideBefore = listTree(outside);

  RealRunEffects effects(*manager);
  ToolRun run(Store(WbString(store.string())), effects, false);
  // As the lock leaves it: the store is the directory opened at the start.
  (void)run.store.directory();
  const Redirection& redirection = GetParam();
  const fs::path movedFrom = *redirection.moved ? store / redirection.moved : store;
  auto swap = [&] { moveAwayAndLink(movedFrom, outside / redirection.linkTarget); };
  if (*redirection.trigger) {
    manager->trigger = redirection.trigger;
    manager->swap = swap;
  } else {
    swap();
  }
  redirection.step(run);

  EXPECT_FALSE(manager->swap) << "the swap never came";
  EXPECT_EQ(listTree(outside), outsideBefore);
  EXPECT_EQ(readFile(outside / "kept"), "x");
  const fs::path moved = movedFrom.string() + ".moved";
  EXPECT_TRUE(fs::is_regular_file(moved / redirection.written)) << redirection.written;
  if (fs::path(redirection.written).extension() == ".syncdb") {
    testing_support::TestDatabase segment(moved / redirection.written, false);
    EXPECT_EQ(segment.scalar("SELECT count(*) FROM records"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, RedirectedStepsTest,
                         ::testing::Values(
                             // Once the run holds the store, before the count is written.
                             Redirection{"ConflictCountOfTheInPlaceUpgrade", &upgradeInPlaceFrom85,
                                         "", "", "", "conflict.count"},
                             // The segments' directories are being made: the admin database was
                             // read and TFSM opened, the segments are not made yet.
                             Redirection{"TruthSegmentsWithTheDataDirectoryMoved",
                                         [](ToolRun& run) {
                                           upgradeFromVersion0ToVersionX(
                                               run, AdminDatabaseLoad::LoadExisting);
                                         },
                                         "Contacts", "", "", "TFSM/Notes/truth.syncdb"},
                             Redirection{"TruthSegmentsWithTFSMMoved",
                                         [](ToolRun& run) {
                                           upgradeFromVersion0ToVersionX(
                                               run, AdminDatabaseLoad::LoadExisting);
                                         },
                                         "Contacts", "TFSM", "TFSM", "Notes/truth.syncdb"}),
                         [](const ::testing::TestParamInfo<Redirection>& info) {
                           return std::string(info.param.label);
                         });

using testing_support::AdminDatabase;

const AdminDatabase kStoreAdmin{
    {{"com.palimo.sync", {{"Contacts", 1}}, 1}, {"c1", {{"Contacts", 1}, {"Notes", 2}}, 7}}};

struct AdminRedirection {
  const char* label;
  std::function<void(ToolRun&)> step;
  // What the held store's admin database holds after the step.
  AdminDatabase expected;
};

void PrintTo(const AdminRedirection& redirection, std::ostream* out) { *out << redirection.label; }

class RedirectedAdminDatabaseTest : public ::testing::TestWithParam<AdminRedirection> {
 protected:
  TempDir root;
};

// The data directory is swapped, once the run holds it, for a link to
// another store with the same clients and a hot journal, which any connection
// to it would roll back. The steps read and change the held store's
// database; the other store's is left byte for byte.
TEST_P(RedirectedAdminDatabaseTest, OnlyTheHeldStoresDatabaseIsUsed) {
  const fs::path store = fs::path(root.path()) / "store";
  makeDirectories(store);
  testing_support::writeAdminDatabase(store / "admin.syncdb", kStoreAdmin);
  const fs::path outside = fs::path(root.path()) / "outside";
  makeDirectories(outside);
  testing_support::writeAdminDatabaseWithHotJournal(outside / "admin.syncdb", kStoreAdmin);
  const std::vector<std::string> outsideBefore = listTree(outside);
  const std::string databaseBefore = readFile(outside / "admin.syncdb");
  const std::string journalBefore = readFile(outside / "admin.syncdb-journal");

  RealRunEffects effects(WbFileManager::defaultManager());
  ToolRun run(Store(WbString(store.string())), effects, false);
  (void)run.store.directory();
  moveAwayAndLink(store, outside);
  GetParam().step(run);

  EXPECT_EQ(listTree(outside), outsideBefore);
  // Compared whole, not printed: the bytes say nothing to a reader.
  EXPECT_TRUE(readFile(outside / "admin.syncdb") == databaseBefore) << "the database changed";
  EXPECT_TRUE(readFile(outside / "admin.syncdb-journal") == journalBefore) << "the journal changed";
  EXPECT_EQ(testing_support::readAdminDatabase(store.string() + ".moved/admin.syncdb"),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RedirectedAdminDatabaseTest,
    ::testing::Values(
        // The palimo client goes from the held store's database.
        AdminRedirection{"InPlaceUpgrade",
                         &upgradeInPlaceFrom85,
                         {{{"c1", {{"Contacts", 1}, {"Notes", 2}}, 7}}}},
        AdminRedirection{"MarkForRefresh",
                         [](ToolRun& run) { (void)markClientsForRefresh(run.store, run.effects); },
                         {{{"com.palimo.sync", {{"Contacts", 3}}, 1},
                           {"c1", {{"Contacts", 3}, {"Notes", 3}}, 2}}}},
        // The corruption check finds the held database sound (the other
        // one's journal would have been rolled back by it), so the reset keeps
        // and marks it and loads it for the segments.
        AdminRedirection{"ResetAfterTheCorruptionCheck",
                         [](ToolRun& run) { (void)resetDataDirectory(run, Route::Reset); },
                         {{{"com.palimo.sync", {{"Contacts", 3}}, 1},
                           {"c1", {{"Contacts", 3}, {"Notes", 3}}, 2}}}}),
    [](const ::testing::TestParamInfo<AdminRedirection>& info) {
      return std::string(info.param.label);
    });

// Opened through the held directory, the database is still named by the
// store's path in what the run tells.
TEST(RedirectedAdminDatabaseTexts, NameTheStoresPath) {
  const TempDir root;
  const fs::path store = fs::path(root.path()) / "store";
  makeDirectories(store);
  testing_support::writeAdminDatabase(root.path() + "/elsewhere.syncdb", kStoreAdmin);
  fs::create_symlink(root.path() + "/elsewhere.syncdb", store / "admin.syncdb");
  RealRunEffects effects(WbFileManager::defaultManager());
  ToolRun run(Store(WbString(store.string())), effects, false);
  (void)run.store.directory();

  const std::string expected =
      "admin database " + (store / "admin.syncdb").string() + " is a symbolic link";
  const KVRDatabaseVerdict verdict = _KVRCheckAdminDatabaseInDirectory(run.store.directory());
  EXPECT_EQ(verdict.condition, KVRDatabaseVerdict::Condition::Unknown);
  EXPECT_TRUE(verdict.reason.utf8Lossy().starts_with(expected)) << verdict.reason.utf8Lossy();
  try {
    (void)markClientsForRefresh(run.store, run.effects);
    ADD_FAILURE() << "the link was followed";
  } catch (const WbException& exception) {
    EXPECT_TRUE(exception.reason().utf8Lossy().starts_with(expected))
        << exception.reason().utf8Lossy();
  }
}

// A directory that could not be opened holds no known database: the mark
// pass must not answer that there is none, which would have the reset
// remove whatever is at the name.
TEST(RedirectedAdminDatabaseTexts, AnUnopenedDirectoryIsNoAbsentDatabase) {
  const TempDir root;
  const fs::path store = fs::path(root.path()) / "missing";
  RealRunEffects effects(WbFileManager::defaultManager());
  ToolRun run(Store(WbString(store.string())), effects, false);
  ASSERT_FALSE(run.store.directory().isOpen());
  try {
    (void)markClientsForRefresh(run.store, run.effects);
    ADD_FAILURE() << "the database was taken for absent";
  } catch (const WbException& exception) {
    EXPECT_EQ(exception.reason().utf8Lossy(), "can't look at admin database " +
                                                  (store / "admin.syncdb").string() +
                                                  ": No such file or directory");
  }
}

}  // namespace
}  // namespace upgrade_test
