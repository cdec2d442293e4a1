// The steps of the in-place upgrade and of the upgrade from version 0 that
// the framework takes on the store: another process moves the data
// directory (or its TFSM) away during the run and puts a link to somebody's
// directory in its place. Nothing may be written there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/WbFileManager.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"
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

  ToolRun run(Store(WbString(store.string())), *manager, false);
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

}  // namespace
}  // namespace upgrade_test
