/*
 * Runs the claiming fallback for moves on a file, a link and a directory tree, and compares
 * snapshots taken before and after. A free destination must receive the whole item, a taken one
 * must give EEXIST with nothing changed, and a move to another file system must give EXDEV with
 * the source intact. The function returns the error number itself, 0 for success, so the tests do
 * not read errno.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "RemovalTestTrees.h"
#include "base/WbMoveWithoutReplacing.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

using testing_support::makeDirectories;
using testing_support::pathExists;
using testing_support::TempDir;
using testing_support::writeFile;

// The fallback for file systems without RENAME_NOREPLACE must keep the same
// promise: every kind of item moves, and no kind of destination is replaced.
class MoveByClaiming : public ::testing::TestWithParam<const char*> {
 protected:
  void makeSource(const std::string& path) {
    const std::string kind = GetParam();
    if (kind == "file") {
      writeFile(path, "source");
    } else if (kind == "link") {
      // The target does not exist, so this moves only if the link itself is moved: following it
      // would find nothing.
      std::filesystem::create_symlink("some/target", path);
    } else {
      buildWideTree(path, 2, 2);
    }
  }
};

TEST_P(MoveByClaiming, MovesToAFreeName) {
  TempDir temp;
  makeSource(temp / "source");
  const auto before = snapshotTree(temp / "source");
  ASSERT_EQ(wb::moveWithoutReplacingByClaimingAt(AT_FDCWD, (temp / "source").c_str(),
                                                 (temp / "moved").c_str()),
            0);
  EXPECT_FALSE(pathExists(temp / "source"));
  auto after = snapshotTree(temp / "moved");
  if (std::string(GetParam()) == "directory") {
    // The directory itself changed name, so its own entry is not compared.
    after.erase(".");
    auto expected = before;
    expected.erase(".");
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(after, before);
  }
}

TEST_P(MoveByClaiming, NeverReplacesAnyKindOfDestination) {
  TempDir temp;
  makeSource(temp / "source");
  writeFile(temp / "file", "file");
  makeDirectories(temp / "emptydir");
  makeDirectories(temp / "fulldir/inner");
  // A dangling link counts as taken, although a check that follows links would report nothing
  // there.
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  const auto before = snapshotTree(temp.path());
  for (const char* taken : {"file", "emptydir", "fulldir", "dangling"}) {
    EXPECT_EQ(wb::moveWithoutReplacingByClaimingAt(AT_FDCWD, (temp / "source").c_str(),
                                                   (temp / taken).c_str()),
              EEXIST)
        << taken;
  }
  // The snapshot covers the source and all four destinations, so a half-done change to one of them
  // shows too.
  EXPECT_EQ(snapshotTree(temp.path()), before);
}

TEST_P(MoveByClaiming, FailsAcrossFileSystemsAndLeavesNoClaimBehind) {
  TempDir temp;
  struct stat here {
  }, there{};
  // A rename gives EXDEV only between different file systems, so the test is skipped when both
  // paths report the same st_dev.
  if (::stat(temp.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  makeSource(temp / "source");
  const auto before = snapshotTree(temp / "source");
  // This path lies outside the TempDir, so the process id keeps parallel runs apart.
  const std::string destination = "/dev/shm/storelift-claim-" + std::to_string(::getpid());
  EXPECT_EQ(wb::moveWithoutReplacingByClaimingAt(AT_FDCWD, (temp / "source").c_str(),
                                                 destination.c_str()),
            EXDEV);
  EXPECT_FALSE(pathExists(destination));
  EXPECT_EQ(snapshotTree(temp / "source"), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MoveByClaiming, ::testing::Values("file", "link", "directory"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace base_test
