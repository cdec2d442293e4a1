/*
 * Exercises the guards that make a directory exist or a name be absent, and the layout step that
 * makes the data directory with its two subdirectories. The tests arrange a state under the
 * fixture's root, make the call, and then compare its answer or raised reason, the entries and
 * modes on disk, and the messages logged at level 0. Most failures are provoked for real by
 * putting a regular file where a directory is needed; one is injected through a faulty file
 * manager.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "DataDirTestSupport.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "datadir/DirectoryLayout.h"
#include "datadir/PathGuards.h"

namespace fs = std::filesystem;

namespace datadir_test {
namespace {

class PathGuardsTest : public DataDirectoryTest {};

TEST_F(PathGuardsTest, ExistingDirectoryKeepsItsModeAndIsOnlyReported) {
  const fs::path path = root() / "shared";
  fs::create_directory(path);
  // Set explicitly because the mode from create_directory depends on the umask. 0755 also differs
  // from the 0700 given to new directories, so tightening an existing one would be noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);

  LogCapture log(0, true);
  EXPECT_TRUE(ensureDirectoryExists(files(), pathString(path)));
  EXPECT_EQ(log.messages(0), std::vector<std::string>{"good, " + path.string() + " exists"});
  EXPECT_EQ(permissionsOf(path), 0755u);
}

TEST_F(PathGuardsTest, MissingDirectoryIsCreatedPrivateWithItsParents) {
  const fs::path path = root() / "a" / "b" / "c";
  LogCapture log(0, true);
  EXPECT_TRUE(ensureDirectoryExists(files(), pathString(path)));
  // Three directories are made, a, a/b and a/b/c, but a single message names the path that was
  // asked for.
  EXPECT_EQ(log.messages(0), std::vector<std::string>{"create " + path.string()});
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(permissionsOf(path), 0700u);
}

// The guard answers whether something is at the path, not whether it is a directory. The layout
// therefore gets past a file in the data directory's place and fails one step later.
TEST_F(PathGuardsTest, RegularFileCountsAsExisting) {
  const fs::path path = root() / "plain";
  writeFile(path, "content");
  EXPECT_TRUE(ensureDirectoryExists(files(), pathString(path)));
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(PathGuardsTest, FailedCreationAnswersNoWithTheSystemError) {
  writeFile(root() / "file");
  // Cleared first so that the ENOTDIR checked below can only have been set after this point.
  errno = 0;
  EXPECT_FALSE(ensureDirectoryExists(files(), pathString(root() / "file" / "sub")));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(testing_support::pathExists(root() / "file" / "sub"));
}

TEST_F(PathGuardsTest, AbsentPathIsLeftAlone) {
  LogCapture log(0, true);
  EXPECT_TRUE(ensurePathAbsent(files(), parentOf(root() / "nothing"), nameOf(root() / "nothing")));
  EXPECT_EQ(log.messages(0),
            std::vector<std::string>{"good, " + (root() / "nothing").string() + " doesn't exist"});
  // The fixture's own xdg-config is the only entry expected, so the call neither made nor removed
  // anything.
  EXPECT_EQ(entryNames(root()), (std::set<std::string>{"xdg-config"}));
}

TEST_F(PathGuardsTest, TreeIsRemovedWhole) {
  createEntries(root() / "outside", {"kept"});
  // The link leads out of the tree to a directory with a file in it. Removal has to delete the
  // link itself; following it would take "kept" along.
  createEntries(root() / "tree",
                {"a/", "a/b/", "a/b/deep", "top", "link->" + (root() / "outside").string()});
  LogCapture log(0, true);
  EXPECT_TRUE(ensurePathAbsent(files(), parentOf(root() / "tree"), nameOf(root() / "tree")));
  EXPECT_EQ(log.messages(0), std::vector<std::string>{"remove " + (root() / "tree").string()});
  EXPECT_FALSE(testing_support::pathExists(root() / "tree"));
  EXPECT_TRUE(fs::exists(root() / "outside" / "kept"));
}

// fileExistsAtPath follows links, so a link whose target is gone looks absent
// while its entry still holds the name.
TEST_F(PathGuardsTest, DanglingLinkIsRemovedNotReportedAbsent) {
  // The target is never created, so the link dangles from the start.
  fs::create_symlink(root() / "gone", root() / "stale");
  EXPECT_TRUE(ensurePathAbsent(files(), parentOf(root() / "stale"), nameOf(root() / "stale")));
  EXPECT_FALSE(testing_support::pathExists(root() / "stale"));
}

TEST_F(PathGuardsTest, LayoutIsCreatedPrivate) {
  createDataDirectoryLayout(store(), files());
  for (const fs::path& path :
       {dataDirectory(), dataDirectory() / "ClientsWithChanges", dataDirectory() / "clientdata"}) {
    EXPECT_TRUE(fs::is_directory(path)) << path;
    EXPECT_EQ(permissionsOf(path), 0700u) << path;
  }
  EXPECT_EQ(entryNames(dataDirectory()),
            (std::set<std::string>{"ClientsWithChanges", "clientdata"}));
}

TEST_F(PathGuardsTest, CompleteLayoutIsOnlyReported) {
  createEntries(dataDirectory(), {"ClientsWithChanges/", "clientdata/"});
  // 0750 is not the mode the layout gives to what it creates, so finding it unchanged at the end
  // shows that the existing directory was left as it was.
  ASSERT_EQ(::chmod(dataDirectory().c_str(), 0750), 0);
  LogCapture log(0, true);
  createDataDirectoryLayout(store(), files());
  // The order matters here: the data directory is handled before the two subdirectories that live
  // in it.
  EXPECT_EQ(log.messages(0),
            (std::vector<std::string>{
                "good, " + dataDirectory().string() + " exists",
                "good, " + (dataDirectory() / "ClientsWithChanges").string() + " exists",
                "good, " + (dataDirectory() / "clientdata").string() + " exists"}));
  EXPECT_EQ(permissionsOf(dataDirectory()), 0750u);
}

TEST_F(PathGuardsTest, UncreatableDataDirectoryRaisesBeforeTheRest) {
  writeFile(root() / "file");
  // The store's parent is a regular file, so creating the data directory fails with ENOTDIR. The
  // reason names the main directory, which shows that the run stopped at the first step.
  useStoreAt(root() / "file" / "Corvane");
  EXPECT_EQ(
      destinationInvalidReason([&] { createDataDirectoryLayout(store(), files()); }),
      "can't create main corvane directory for " + userName() + ": " + std::strerror(ENOTDIR));
}

// A regular file where the data directory should be passes the first step
// (something exists there) and makes the second fail for real.
TEST_F(PathGuardsTest, UncreatableClientsWithChangesRaisesWithItsReason) {
  writeFile(dataDirectory().string());
  EXPECT_EQ(destinationInvalidReason([&] { createDataDirectoryLayout(store(), files()); }),
            "can't create corvane ClientsWithChanges subdirectory for " + userName() + ": " +
                std::strerror(ENOTDIR));
}

TEST_F(PathGuardsTest, UncreatableClientDirectoryRaisesWithItsReason) {
  auto manager = std::make_shared<FaultyFileManager>();
  // The fault is tied to this one full path, so the data directory and ClientsWithChanges are
  // still created before the third step fails.
  manager->failingCreations[(dataDirectory() / "clientdata").string()] = ENOSPC;
  ScopedDefaultManager installed(manager);
  EXPECT_EQ(
      destinationInvalidReason([&] { createDataDirectoryLayout(store(), files()); }),
      "can't create corvane client directory for " + userName() + ": " + std::strerror(ENOSPC));
  // What the earlier steps made stays in place after the failure; nothing is rolled back.
  EXPECT_EQ(entryNames(dataDirectory()), (std::set<std::string>{"ClientsWithChanges"}));
}

}  // namespace
}  // namespace datadir_test
