// A stop requested while a tree is being removed (a signal's handler sets
// it) ends the removal between two deletions: it answers ECANCELED, leaves
// everything outside the tree alone, and the next removal finishes the job.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include "RemovalTestTrees.h"
#include "base/WbFileManager.h"
#include "base/WbStopRequest.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

using testing_support::pathExists;
using testing_support::TempDir;

// Requests a stop right after its n-th deletion, as a SIGTERM arriving in
// the middle of the removal would.
class StoppingManager : public WbFileManager {
 public:
  explicit StoppingManager(long stopAfter) : stopAfter_(stopAfter) {}
  long deletions() const { return deletions_; }

 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override {
    const int result = WbFileManager::unlinkEntryAt(directoryFd, name, isDirectory);
    if (result == 0 && ++deletions_ == stopAfter_) wb::requestStop(SIGTERM);
    return result;
  }

 private:
  const long stopAfter_;
  std::atomic<long> deletions_{0};
};

class StoppedRemoval : public ::testing::Test {
 protected:
  void TearDown() override { wb::clearStopRequest(); }
};

// Wide enough for the removal to share batches and subtrees out among its
// threads, deep enough for frames to be closed and found again.
void buildTrees(const std::string& root) {
  buildWideTree(root + "/wide", 3, 1500);
  buildComb(root + "/comb", 6, 60);
}

TEST_F(StoppedRemoval, EndsBetweenDeletionsAndTheNextRemovalFinishesTheTree) {
  // 4,500 files and a comb of 720 directories: each stop point leaves much
  // of it.
  for (const long stopAfter : {1L, 400L, 2500L}) {
    SCOPED_TRACE(stopAfter);
    TempDir temp;
    const std::string root = temp / "tree";
    buildTrees(root);
    testing_support::writeFile(temp / "beside", "stays");

    StoppingManager stopping(stopAfter);
    errno = 0;
    EXPECT_FALSE(stopping.removeItemAtPath(WbString(root), nullptr));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_TRUE(wb::stopRequested());
    // Each thread finishes at most the deletion it is in when the stop
    // comes; none starts another.
    EXPECT_LE(stopping.deletions(), stopAfter + 64);
    EXPECT_TRUE(pathExists(root));
    EXPECT_TRUE(pathExists(temp / "beside"));

    wb::clearStopRequest();
    EXPECT_TRUE(WbFileManager::defaultManager().removeItemAtPath(WbString(root), nullptr));
    EXPECT_FALSE(pathExists(root));
    EXPECT_TRUE(pathExists(temp / "beside"));
  }
}

// In a chain the deletions alternate from the bottom up: the file, then
// each directory as it empties. A stop just after a directory went must not
// be taken for the whole tree gone.
TEST_F(StoppedRemoval, AStopJustAfterADirectoryWentIsNoSuccess) {
  for (const long stopAfter : {2L, 3L, 10L}) {
    SCOPED_TRACE(stopAfter);
    TempDir temp;
    const std::string root = temp / "chain";
    buildChain(root, 20);
    StoppingManager stopping(stopAfter);
    EXPECT_FALSE(stopping.removeItemAtPath(WbString(root), nullptr));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(stopping.deletions(), stopAfter);
    EXPECT_TRUE(pathExists(root));
    wb::clearStopRequest();
  }
}

TEST_F(StoppedRemoval, AStopRequestedBeforehandRemovesNothingOfATree) {
  TempDir temp;
  const std::string root = temp / "tree";
  buildWideTree(root + "/wide", 2, 100);
  buildComb(root + "/comb", 4, 30);
  const auto before = snapshotTree(root);
  wb::requestStop(SIGINT);
  StoppingManager counting(0);
  EXPECT_FALSE(counting.removeItemAtPath(WbString(root), nullptr));
  EXPECT_EQ(errno, ECANCELED);
  EXPECT_EQ(counting.deletions(), 0);
  EXPECT_EQ(snapshotTree(root), before);
}

}  // namespace
}  // namespace base_test
