/*
 * Runs upgradeSchemaFromVersion against a temporary store on a disk that refuses changes, and
 * reads how far each run got from the exception it raises, the reportedVersion it leaves and the
 * files still there. The fixture makes one StuckFileManager both the default manager and the run's
 * own. Tests set stuck, failingDirectoryName or whackNot first, then start runs through failure()
 * or runFrom(). The store lasts for the whole test, so what one run removes stays gone for the
 * next unless the test writes it again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "support/CurrentVersion.h"
#include "support/TempDir.h"
#include "upgrade/SchemaDispatch.h"

namespace upgrade_test {
namespace {

using testing_support::kCurrentVersion;
using testing_support::makeDirectories;
using testing_support::pathExists;
using testing_support::TempDir;
using testing_support::writeFile;

// The two fields stay separate because a missing file and a file holding -1 are different inputs:
// both occur below with the value -1.
StoredVersion storedVersion(bool fileExists, int value) {
  StoredVersion stored;
  stored.fileExists = fileExists;
  stored.value = value;
  return stored;
}

// A disk on which nothing can be deleted or moved aside, so the wipe raises
// at its first entry; createDirectoryAt fails for one chosen name.
class StuckFileManager : public WbFileManager {
 public:
  bool stuck = true;
  std::string failingDirectoryName;

  bool removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                    WbFileManagerHandler* handler) override {
    if (!stuck) return WbFileManager::removeFileAt(directory, name, handler);
    // There is no error parameter here, so errno is the only place where the cause can be left.
    errno = EPERM;
    return false;
  }
  bool moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                  const WbString& destination, std::shared_ptr<WbError>* error) override {
    if (!stuck) return WbFileManager::moveItemAt(directory, source, destination, error);
    // A caller may pass no error pointer, so it is tested before the write.
    if (error) *error = WbError::posixError(EPERM, "rename", directory.pathOf(source));
    return false;
  }
  bool createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                         const WbDictionary* attributes, std::shared_ptr<WbError>* error) override {
    // This check ignores stuck, so with stuck off a run can get through its wipe and still fail at
    // the one directory named. While the name is empty, no directory is refused.
    if (!failingDirectoryName.empty() && name.utf8Lossy() == failingDirectoryName) {
      errno = EACCES;
      if (error) *error = WbError::posixError(EACCES, "mkdir", directory.pathOf(name));
      return false;
    }
    return WbFileManager::createDirectoryAt(directory, name, attributes, error);
  }
};

class SchemaDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDirectories(root / "store/TFSM");
    // These files are markers: whether they still exist after a run shows which steps it reached.
    writeFile(root / "store/cleanup.time", "x");
    writeFile(root / "store/admin.syncdb", "");
    WbFileManager::setDefaultManager(manager);
  }
  // Withdraws the manager that SetUp installed before the fixture's own members are destroyed.
  void TearDown() override { WbFileManager::setDefaultManager(nullptr); }

  // A run on the stuck disk, as the run sequence starts it.
  ToolRun runFrom(int stored) const {
    ToolRun run(Store(WbString(root / "store")), *manager, whackNot);
    // Starts at the stored number, so a different number after the run was put there by the run
    // itself.
    run.reportedVersion = stored;
    return run;
  }

  // The exception's reason and the reported version it leaves behind.
  std::pair<std::string, long> failure(bool fileExists, int stored) {
    ToolRun run = runFrom(stored);
    try {
      upgradeSchemaFromVersion(run, storedVersion(fileExists, stored));
    } catch (const WbException& exception) {
      // Name and reason are joined with a colon, so a test can look for either in one string.
      return {exception.name().utf8Lossy() + ": " + exception.reason().utf8Lossy(),
              run.reportedVersion};
    }
    // ADD_FAILURE records the failure without leaving the function, so a pair must still be
    // returned.
    ADD_FAILURE() << "no exception for " << stored;
    return {"", run.reportedVersion};
  }

  bool whackNot = false;

  TempDir root;
  std::shared_ptr<StuckFileManager> manager = std::make_shared<StuckFileManager>();
};

TEST_F(SchemaDispatch, AFailedWipeIsReportedFromTheStoredVersionOr99) {
  // The version above the current one is wiped as an unknown one.
  constexpr int kAboveCurrent = CurrentSchemaVersion + 1;
  // Stored 90 and 97 come out as 99, while the others, even 98, keep their own number.
  const std::pair<int, int> cases[] = {{90, 99}, {97, 99}, {kAboveCurrent, kAboveCurrent},
                                       {98, 98}, {30, 30}, {-1, -1},
                                       {0, 0},   {42, 42}};
  for (const auto& [stored, reported] : cases) {
    const auto [reason, got] = failure(true, stored);
    EXPECT_EQ(got, reported) << stored;
    EXPECT_NE(reason.find("WbDestinationInvalidException"), std::string::npos) << reason;
  }
  // One check after the loop is enough: had any of the eight runs removed the file, it would be
  // missing here.
  EXPECT_TRUE(pathExists(root / "store/admin.syncdb"));
}

TEST_F(SchemaDispatch, AFailureAfterTheWipeIsReportedFromVersion0) {
  // The wipe now succeeds, so the run gets as far as creating ClientsWithChanges. By then 93 no
  // longer describes the store, and the report says 0; the missing admin.syncdb confirms that the
  // wipe came first.
  manager->stuck = false;
  manager->failingDirectoryName = "ClientsWithChanges";
  const auto [reason, reported] = failure(true, 93);
  EXPECT_EQ(reported, 0);
  EXPECT_NE(reason.find("can't create corvane ClientsWithChanges subdirectory"), std::string::npos)
      << reason;
  EXPECT_FALSE(pathExists(root / "store/admin.syncdb"));
}

TEST_F(SchemaDispatch, Stores58And75ReportVersion76OnceCleanupTimeIsGone) {
  for (const int stored : {58, 75}) {
    // The pass for 58 removes the file, so without this the check for 75 would prove nothing.
    writeFile(root / "store/cleanup.time", "x");
    const auto [reason, reported] = failure(true, stored);
    EXPECT_EQ(reported, 76);
    EXPECT_FALSE(pathExists(root / "store/cleanup.time"));
  }
  // 76 itself and the fresh-install range keep their own number.
  writeFile(root / "store/cleanup.time", "x");
  // Neither of these two runs may remove cleanup.time, so they share one copy, checked after both.
  EXPECT_EQ(failure(true, 76).second, 76);
  EXPECT_EQ(failure(true, 60).second, 60);
  EXPECT_TRUE(pathExists(root / "store/cleanup.time"));
}

TEST_F(SchemaDispatch, WhackNotEndsTheRebuildsInTheInvalidSchemaVersionRaise) {
  whackNot = true;
  // With a disk that allows deletion, the surviving TFSM and admin.syncdb can only be due to
  // whackNot.
  manager->stuck = false;
  const std::string expected =
      "Invalid Schema Version: don't know how to migrate the schema (-1, " + kCurrentVersion + ")";
  // The message says -1 whatever was stored, so only the second figure tells these runs apart. The
  // L suffix makes it a long, as in the pair that failure() returns.
  EXPECT_EQ(failure(false, -1), std::make_pair(expected, -1L));
  EXPECT_EQ(failure(true, 50), std::make_pair(expected, 50L));
  EXPECT_EQ(failure(true, 80), std::make_pair(expected, 80L));
  // 75 still moves on to 76 before its rebuild is held back.
  EXPECT_EQ(failure(true, 75), std::make_pair(expected, 76L));
  EXPECT_TRUE(pathExists(root / "store/TFSM"));
  EXPECT_TRUE(pathExists(root / "store/admin.syncdb"));
}

TEST_F(SchemaDispatch, Version88RunsNothingEvenOnAStuckDisk) {
  ToolRun run = runFrom(CurrentSchemaVersion);
  // Called without a catch: any exception would fail the test.
  upgradeSchemaFromVersion(run, storedVersion(true, CurrentSchemaVersion));
  EXPECT_EQ(run.reportedVersion, CurrentSchemaVersion);
  EXPECT_TRUE(pathExists(root / "store/cleanup.time"));
}

// --status predicts a held-back route from the route table alone; the run
// holds back in the flows themselves. On a stuck disk every route that is
// not held back fails some other way or completes, so the Invalid Schema
// Version raise shows exactly the routes that -WhackNot held back.
TEST_F(SchemaDispatch, WhackNotHoldsBackExactlyTheRoutesTheTableSays) {
  whackNot = true;
  std::vector<StoredVersion> versions{storedVersion(false, -1)};
  // The values -2 to 100 and the case without a file make 104 runs, including numbers outside the
  // known range.
  for (int value = -2; value <= 100; ++value) versions.push_back(storedVersion(true, value));
  for (const StoredVersion& stored : versions) {
    writeFile(root / "store/cleanup.time", "x");
    ToolRun run = runFrom(stored.value);
    bool raisedHeldBack = false;
    try {
      upgradeSchemaFromVersion(run, stored);
    } catch (const WbException& exception) {
      // Another exception, or none, counts as not held back.
      raisedHeldBack = exception.name().utf8Lossy() == "Invalid Schema Version";
    }
    const Route route = routeFor(stored);
    EXPECT_EQ(run.route, route) << stored.value;
    EXPECT_EQ(raisedHeldBack, heldBack(route, true))
        << (stored.fileExists ? std::to_string(stored.value) : "no file");
  }
  EXPECT_TRUE(pathExists(root / "store/admin.syncdb"));
}

}  // namespace
}  // namespace upgrade_test
