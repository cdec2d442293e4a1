/*
 * Checks the step that clears a name out of a directory: it deletes what it can, renames a
 * remainder to a unique name beside the old one with a warning, and raises if that fails too. The
 * fixture installs a file manager that refuses to delete entries called "locked", so each test
 * chooses its outcome by where it puts such an entry. The results are read from the names left in
 * the directory and from the messages at level 3.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "DataDirTestSupport.h"
#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "datadir/RemoveOrRename.h"

namespace fs = std::filesystem;

namespace datadir_test {
namespace {

class RemoveOrRenameTest : public DataDirectoryTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the faulty manager goes in, and TearDown undoes the two in
    // reverse, so the refusal to delete is in force only around the test body.
    DataDirectoryTest::SetUp();
    manager_ = std::make_shared<FaultyFileManager>();
    manager_->undeletableNames = {"locked"};
    installed_.emplace(manager_);
  }
  void TearDown() override {
    installed_.reset();
    DataDirectoryTest::TearDown();
  }

  // Names in the directory that carry a unique suffix after the given name.
  std::vector<std::string> movedAside(const fs::path& directory, const std::string& name) {
    std::vector<std::string> result;
    for (const std::string& entry : entryNames(directory)) {
      // The unique part of the name can't be known beforehand, so leftovers are recognised by
      // their form and the tests take the actual name from the result.
      if (isMovedAside(entry, name)) result.push_back(entry);
    }
    return result;
  }

  // Shared with the installed manager, so a test can add further faults after SetUp, as the last
  // one does with unmovablePaths.
  std::shared_ptr<FaultyFileManager> manager_;
  // Optional so that the installation can begin in SetUp and end in TearDown instead of lasting as
  // long as the fixture object.
  std::optional<ScopedDefaultManager> installed_;
};

TEST_F(RemoveOrRenameTest, NothingThereChangesNothing) {
  createEntries(root() / "dir", {"other"});
  LogCapture log(3, false);
  removeOrRenameOutOfTheWay(files(), parentOf(root() / "dir" / "missing"),
                            nameOf(root() / "dir" / "missing"));
  EXPECT_EQ(entryNames(root() / "dir"), (std::set<std::string>{"other"}));
  EXPECT_TRUE(log.messages(3).empty());
}

TEST_F(RemoveOrRenameTest, DeletableTreeIsRemovedSilently) {
  createEntries(root() / "dir", {"tree/", "tree/a/", "tree/a/b", "tree/c", "file"});
  LogCapture log(3, false);
  removeOrRenameOutOfTheWay(files(), parentOf(root() / "dir" / "tree"),
                            nameOf(root() / "dir" / "tree"));
  // A plain file goes through the same call as a tree and must leave just as little behind.
  removeOrRenameOutOfTheWay(files(), parentOf(root() / "dir" / "file"),
                            nameOf(root() / "dir" / "file"));
  EXPECT_TRUE(entryNames(root() / "dir").empty());
  EXPECT_TRUE(log.messages(3).empty());
}

TEST_F(RemoveOrRenameTest, UndeletableRestIsMovedAsideWithAWarning) {
  createEntries(root() / "dir", {"tree.db/", "tree.db/gone", "tree.db/sub/", "tree.db/sub/locked",
                                 "tree.db/sub/gone-too"});
  const fs::path path = root() / "dir" / "tree.db";
  LogCapture log(3, false);
  removeOrRenameOutOfTheWay(files(), parentOf(path), nameOf(path));

  const auto aside = movedAside(root() / "dir", "tree.db");
  // Has to stop the test on failure, because aside[0] is read from here on.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(entryNames(root() / "dir"), (std::set<std::string>{aside[0]}));
  // The deletable part went before the move; only the stuck file's branch is left.
  EXPECT_EQ(entryNames(root() / "dir" / aside[0]), (std::set<std::string>{"sub"}));
  EXPECT_EQ(entryNames(root() / "dir" / aside[0] / "sub"), (std::set<std::string>{"locked"}));
  EXPECT_EQ(log.messages(3),
            std::vector<std::string>{
                "warning: can't remove some of the contents of the Corvane data directory for " +
                WbUserName().utf8Lossy() + ". Renaming " + path.string() + " to " +
                (root() / "dir" / aside[0]).string() + " to get it out of the way"});
}

TEST_F(RemoveOrRenameTest, ThresholdAboveWarningsStillMovesButWritesNothing) {
  createEntries(root() / "dir", {"locked"});
  // The warning is written at level 3, so a threshold of 4 suppresses it; the move itself must not
  // depend on that.
  LogCapture log(4, false);
  removeOrRenameOutOfTheWay(files(), parentOf(root() / "dir" / "locked"),
                            nameOf(root() / "dir" / "locked"));
  EXPECT_EQ(movedAside(root() / "dir", "locked").size(), 1u);
  EXPECT_FALSE(testing_support::pathExists(root() / "dir" / "locked"));
  EXPECT_TRUE(log.messages(3).empty());
}

TEST_F(RemoveOrRenameTest, EachLeftoverGetsItsOwnName) {
  createEntries(root() / "dir", {"one/", "one/locked", "two/", "two/locked"});
  removeOrRenameOutOfTheWay(files(), parentOf(root() / "dir" / "one"),
                            nameOf(root() / "dir" / "one"));
  removeOrRenameOutOfTheWay(files(), parentOf(root() / "dir" / "two"),
                            nameOf(root() / "dir" / "two"));
  const auto one = movedAside(root() / "dir", "one");
  const auto two = movedAside(root() / "dir", "two");
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  // substr(4) cuts off the three letters of "one" or "two" and the character after them, so only
  // the unique parts are compared. The whole names would differ in any case.
  EXPECT_NE(one[0].substr(4), two[0].substr(4));
  EXPECT_EQ(entryNames(root() / "dir").size(), 2u);
}

TEST_F(RemoveOrRenameTest, NeitherDeletableNorMovableRaisesAndStays) {
  createEntries(root() / "dir", {"stuck/", "stuck/locked", "stuck/deletable"});
  const fs::path path = root() / "dir" / "stuck";
  // Blocks the rename of this path, while "stuck/locked" already prevents its complete deletion,
  // so both ways out are closed.
  manager_->unmovablePaths = {path.string()};
  try {
    removeOrRenameOutOfTheWay(files(), parentOf(path), nameOf(path));
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // checking the exception.
    FAIL() << "nothing was raised";
  } catch (const WbException& exception) {
    EXPECT_EQ(exception.name(), WbDestinationInvalidException);
    // The same error is built here from its parts, EBUSY, the operation and the path, so the
    // expected text follows whatever wording WbError gives it.
    const auto error = WbError::posixError(EBUSY, "rename", pathString(path));
    EXPECT_EQ(exception.reason().utf8Lossy(),
              "can't initialize the data directory for user: " + WbUserName().utf8Lossy() +
                  " path: " + path.string() + " error: " + error->description().utf8Lossy());
  }
  EXPECT_EQ(entryNames(root() / "dir"), (std::set<std::string>{"stuck"}));
  // The deletion done before the failed rename is not undone: "deletable" is gone, and "locked"
  // remains under the original name.
  EXPECT_EQ(entryNames(path), (std::set<std::string>{"locked"}));
}

}  // namespace
}  // namespace datadir_test
