#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RemovalTestTrees.h"
#include "base/WbError.h"
#include "base/WbFileManager.h"
#include "base/WbTreeRemover.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

using testing_support::makeDirectories;
using testing_support::pathExists;
using testing_support::TempDir;
using testing_support::writeFile;

// Runs body in a forked child with the descriptor limit lowered; answers the
// child's exit status.
template <typename Body>
int inChildWithDescriptorLimit(rlim_t limit, Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Removal, RemovesAMixedTreeAndOnlyTheLinksToWhatLiesOutside) {
  TempDir temp;
  const std::string outside = temp / "outside";
  makeDirectories(outside + "/inner");
  writeFile(outside + "/kept", "outside file");
  writeFile(outside + "/inner/kept", "outside inner file");
  const auto outsideBefore = snapshotTree(outside);

  const std::string root = temp / "tree";
  buildWideTree(root, 40, 25);
  makeDirectories(root + "/empty");
  makeDirectories(root + "/a/b/c/d");
  writeFile(root + "/a/b/c/d/deep", "deep");
  std::filesystem::create_directory_symlink(outside, root + "/dirlink");
  std::filesystem::create_symlink(outside + "/kept", root + "/a/filelink");
  std::filesystem::create_symlink("/nonexistent/target", root + "/a/b/dangling");
  ASSERT_EQ(::mkfifo((root + "/a/fifo").c_str(), 0600), 0);
  const long entries = static_cast<long>(testing_support::listTree(root).size()) + 1;

  ScriptedManager manager;
  std::shared_ptr<WbError> error;
  EXPECT_TRUE(manager.removeItemAtPath(WbString(root), &error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(pathExists(root));
  // Every entry was deleted through the seam, once, the top included.
  EXPECT_EQ(manager.deletions(), entries);
  EXPECT_EQ(snapshotTree(outside), outsideBefore);
}

// Told of the files a removal deletes, from any of its threads.
class FileTally final : public WbFileManagerHandler {
 public:
  void fileManagerDidRemoveFiles(std::size_t count) noexcept override {
    files_ += count;
    std::size_t largest = largestStep_.load();
    while (count > largest && !largestStep_.compare_exchange_weak(largest, count)) {
    }
  }
  std::size_t files() const { return files_; }
  std::size_t largestStep() const { return largestStep_; }

 private:
  std::atomic<std::size_t> files_{0};
  std::atomic<std::size_t> largestStep_{0};
};

// The handler hears of every item but a directory that the removal deleted,
// whichever thread deleted it, in steps small enough for a progress report;
// what stays is not counted, nor is anything outside the tree.
TEST(Removal, TellsItsHandlerOfEveryFileItDeleted) {
  TempDir temp;
  const std::string outside = temp / "outside";
  buildWideTree(outside, 2, 2);
  const auto outsideBefore = snapshotTree(outside);
  const std::string root = temp / "tree";
  buildWideTree(root, 20, 25);
  // Large enough to be shared out among threads in batches.
  makeDirectories(root + "/big");
  for (int i = 0; i < 1100; ++i) writeFile(root + "/big/b" + std::to_string(i), "x");
  makeDirectories(root + "/a/b/c");
  std::filesystem::create_directory_symlink(outside, root + "/a/dirlink");
  std::filesystem::create_symlink("/nonexistent/target", root + "/a/b/dangling");
  ASSERT_EQ(::mkfifo((root + "/a/b/c/fifo").c_str(), 0600), 0);
  const std::size_t files = 500 + 1100 + 3;

  ScriptedManager manager({"b1034"});
  FileTally tally;
  EXPECT_FALSE(manager.removeFileAtPath(WbString(root), &tally));
  EXPECT_EQ(testing_support::listTree(root), (std::vector<std::string>{"big", "big/b1034"}));
  EXPECT_EQ(tally.files(), files - 1);
  EXPECT_LE(tally.largestStep(), WbTreeRemover::kFilesPerReport);
  EXPECT_EQ(snapshotTree(outside), outsideBefore);

  // A single file at the top counts too.
  writeFile(temp / "single", "x");
  FileTally single;
  EXPECT_TRUE(WbFileManager::defaultManager().removeFileAtPath(WbString(temp / "single"), &single));
  EXPECT_EQ(single.files(), 1u);
}

// Counts the unlinks in flight, in all and of files in each directory (the
// batches' work; the subtrees handed off each remove their own directory
// from a shared parent), each held long enough for the unlinks to overlap.
class ConcurrencyProbe : public WbFileManager {
 public:
  unsigned mostInFlight() const { return mostInFlight_; }
  unsigned mostInOneDirectory() const { return mostInOneDirectory_; }
  // The processors that the threads other than the caller's might delete on.
  const cpu_set_t& poolProcessors() const { return poolProcessors_; }

 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    const bool poolThread = std::this_thread::get_id() != caller_;
    if (poolThread) {
      EXPECT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    }
    {
      std::lock_guard lock(mutex_);
      if (poolThread) CPU_OR(&poolProcessors_, &poolProcessors_, &mine);
      mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
      if (!isDirectory) {
        mostInOneDirectory_ = std::max(mostInOneDirectory_, ++inDirectory_[directoryFd]);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int result = WbFileManager::unlinkEntryAt(directoryFd, name, isDirectory);
    std::lock_guard lock(mutex_);
    --inFlight_;
    if (!isDirectory) --inDirectory_[directoryFd];
    return result;
  }

 private:
  std::mutex mutex_;
  unsigned inFlight_ = 0;
  std::map<int, unsigned> inDirectory_;
  unsigned mostInFlight_ = 0;
  unsigned mostInOneDirectory_ = 0;
  const std::thread::id caller_ = std::this_thread::get_id();
  cpu_set_t poolProcessors_{};
};

// More removals in flight than the device gains from only spin on its
// locks: the pool stays within its bound, and a large directory's batches
// go to a few threads, while a tree of many directories still has several.
TEST(Removal, KeepsItsRemovalsInFlightWithinTheBoundsOfThePoolAndOfOneDirectory) {
  TempDir temp;
  const std::string root = temp / "tree";
  buildWideTree(root, 60, 10);
  makeDirectories(root + "/big");
  for (int i = 0; i < 6000; ++i) writeFile(root + "/big/b" + std::to_string(i), "x");

  ConcurrencyProbe manager;
  std::shared_ptr<WbError> error;
  EXPECT_TRUE(manager.removeItemAtPath(WbString(root), &error));
  EXPECT_FALSE(pathExists(root));
  EXPECT_GT(manager.mostInFlight(), 1u);
  EXPECT_LE(manager.mostInFlight(), WbTreeRemover::kMaxThreads);
  EXPECT_GT(manager.mostInOneDirectory(), 1u);
  EXPECT_LE(manager.mostInOneDirectory(), WbTreeRemover::kThreadsPerDirectory);
}

cpu_set_t processorsOfThisThread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

// The pool's threads wait on the device, so they share a few of the
// processors that the caller may use, whichever it was given, and leave the
// caller's own thread as free as it was.
TEST(Removal, ThePoolsThreadsShareAFewOfTheCallersProcessors) {
  const cpu_set_t all = processorsOfThisThread();
  if (CPU_COUNT(&all) <= WbTreeRemover::kPoolProcessors + 1) {
    GTEST_SKIP() << "needs more than " << WbTreeRemover::kPoolProcessors + 1 << " processors";
  }
  // Every processor, then all but the first of them, as a caller kept to
  // some by its parent would have.
  cpu_set_t fewer = all;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &fewer)) {
      CPU_CLR(processor, &fewer);
      break;
    }
  }
  for (const cpu_set_t& given : {all, fewer}) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof given, &given), 0);
    TempDir temp;
    const std::string root = temp / "tree";
    buildWideTree(root, 60, 10);
    ConcurrencyProbe manager;
    std::shared_ptr<WbError> error;
    EXPECT_TRUE(manager.removeItemAtPath(WbString(root), &error));

    cpu_set_t pool = manager.poolProcessors();
    EXPECT_GE(CPU_COUNT(&pool), 1) << "no thread but the caller's deleted";
    EXPECT_LE(CPU_COUNT(&pool), WbTreeRemover::kPoolProcessors);
    CPU_AND(&pool, &pool, &given);
    EXPECT_EQ(CPU_COUNT(&pool), CPU_COUNT(&manager.poolProcessors()))
        << "a pool thread may run where the caller may not";
    cpu_set_t after = processorsOfThisThread();
    EXPECT_TRUE(CPU_EQUAL(&after, &given));
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(Removal, ALinkAtTheTopIsRemovedAsALink) {
  TempDir temp;
  const std::string target = temp / "target";
  buildWideTree(target, 3, 3);
  const auto before = snapshotTree(target);
  for (const std::string& path : {temp / "link", temp / "link/"}) {
    std::filesystem::create_directory_symlink(target, temp / "link");
    EXPECT_TRUE(WbFileManager::defaultManager().removeFileAtPath(WbString(path), nullptr)) << path;
    EXPECT_FALSE(pathExists(temp / "link"));
    EXPECT_EQ(snapshotTree(target), before);
  }
}

TEST(Removal, SingleItemsAndMissingPaths) {
  TempDir temp;
  auto& manager = WbFileManager::defaultManager();
  writeFile(temp / "file", "x");
  EXPECT_TRUE(manager.removeItemAtPath(WbString(temp / "file"), nullptr));
  EXPECT_FALSE(pathExists(temp / "file"));

  makeDirectories(temp / "empty");
  EXPECT_TRUE(manager.removeFileAtPath(WbString(temp / "empty"), nullptr));
  EXPECT_FALSE(pathExists(temp / "empty"));

  std::shared_ptr<WbError> error;
  EXPECT_FALSE(manager.removeItemAtPath(WbString(temp / "missing"), &error));
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_TRUE(error->domain().isEqualToString(WbString("WbPOSIXErrorDomain")));

  // A relative path with no directory part names an entry of the working
  // directory.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  makeDirectories("relative/inner");
  EXPECT_TRUE(manager.removeItemAtPath(WbString("relative"), nullptr));
  std::filesystem::current_path(previous);
  EXPECT_FALSE(pathExists(temp / "relative"));

  for (const char* refused : {".", ".."}) {
    EXPECT_FALSE(manager.removeItemAtPath(WbString(temp / refused), nullptr)) << refused;
  }
  EXPECT_TRUE(pathExists(temp.path()));
}

struct UndeletableCase {
  const char* what;
  std::set<std::string> refused;
  // What must stay, relative to the tree; everything else must go.
  std::vector<std::string> remaining;
};

void PrintTo(const UndeletableCase& c, std::ostream* out) { *out << c.what; }

class RemovalWithUndeletableEntries : public ::testing::TestWithParam<UndeletableCase> {};

TEST_P(RemovalWithUndeletableEntries, AnswersNoAndRemovesEverythingElse) {
  TempDir temp;
  const std::string root = temp / "tree";
  buildWideTree(root, 30, 20);
  makeDirectories(root + "/d7/sub/stubborn");
  writeFile(root + "/d7/sub/stuck", "x");
  writeFile(root + "/d21/sticky", "x");
  // Large enough to be shared out among threads in batches.
  makeDirectories(root + "/big");
  for (int i = 0; i < 3000; ++i) writeFile(root + "/big/b" + std::to_string(i), "x");

  ScriptedManager manager(GetParam().refused);
  std::shared_ptr<WbError> error;
  EXPECT_FALSE(manager.removeItemAtPath(WbString(root), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EPERM);
  std::vector<std::string> expected = GetParam().remaining;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing_support::listTree(root), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalWithUndeletableEntries,
    ::testing::Values(UndeletableCase{"OneFile", {"stuck"}, {"d7", "d7/sub", "d7/sub/stuck"}},
                      UndeletableCase{
                          "AnEmptyDirectory", {"stubborn"}, {"d7", "d7/sub", "d7/sub/stubborn"}},
                      UndeletableCase{"FilesInTwoBranches",
                                      {"stuck", "sticky"},
                                      {"d21", "d21/sticky", "d7", "d7/sub", "d7/sub/stuck"}},
                      UndeletableCase{"AWholeDirectoryLevel", {"d7"}, {"d7"}},
                      UndeletableCase{"AFileInALargeDirectory", {"b1234"}, {"big", "big/b1234"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Directories of long names, side by side, whose names together outgrow
// what the walkers may hold at once: each is removed in several rounds, its
// batches bounded by their bytes, and a refused name among them still stays
// in each directory, with the directory.
TEST(Removal, DirectoriesOfLongNamesBeyondWhatTheWalkersHoldAtOnce) {
  TempDir temp;
  const std::string root = temp / "long";
  const std::string padding(200, 'n');
  constexpr int kDirectories = 4;
  constexpr int kFilesEach = 4000;
  for (int d = 0; d < kDirectories; ++d) {
    const std::string directory = root + "/d" + std::to_string(d);
    makeDirectories(directory);
    std::string prefix = directory + "/";
    prefix += padding;
    for (int f = 0; f < kFilesEach; ++f) writeFile(prefix + std::to_string(f), "x");
  }
  const std::string refused = padding + "2345";

  ScriptedManager manager({refused});
  std::shared_ptr<WbError> error;
  EXPECT_FALSE(manager.removeItemAtPath(WbString(root), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EPERM);
  // The refused name is in every directory; all else went, once each.
  std::vector<std::string> expected;
  for (int d = 0; d < kDirectories; ++d) {
    expected.push_back("d" + std::to_string(d));
    expected.push_back("d" + std::to_string(d) + "/" + refused);
  }
  EXPECT_EQ(testing_support::listTree(root), expected);
  EXPECT_EQ(manager.deletions(), kDirectories * (kFilesEach - 1));
}

TEST(Removal, TakesAChainDeeperThanTheDescriptorLimit) {
  TempDir temp;
  const std::string root = temp / "chain";
  buildChain(root, 10000);
  const int status = inChildWithDescriptorLimit(256, [&] {
    return WbFileManager::defaultManager().removeItemAtPath(WbString(root), nullptr) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(pathExists(root));
}

std::size_t openDescriptors() { return testing_support::listDirectory("/proc/self/fd").size(); }

// Many threads each deep in a chain, each level offering another directory
// to share out: the walk still fits the limit and gives back every
// descriptor it took.
TEST(Removal, TakesWideAndDeepTreesWithinTheDescriptorLimitAndLeaksNone) {
  TempDir temp;
  const std::string root = temp / "comb";
  buildComb(root, 16, 300);
  const int status = inChildWithDescriptorLimit(256, [&] {
    const std::size_t before = openDescriptors();
    if (!WbFileManager::defaultManager().removeItemAtPath(WbString(root), nullptr)) return 1;
    return openDescriptors() == before ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(pathExists(root));
}

// A directory moved out of the tree while the walk is below it must not
// lead the walk out: finding its way back up through ".." stops at the first
// parent that is no longer the one it came through.
class MovingManager : public WbFileManager {
 public:
  MovingManager(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override {
    if (std::string_view(name) == "leaf" && !moved_) {
      moved_ = true;
      if (::rename(from_.c_str(), to_.c_str()) != 0) return errno;
    }
    return WbFileManager::unlinkEntryAt(directoryFd, name, isDirectory);
  }

 private:
  std::string from_, to_;
  bool moved_ = false;
};

TEST(Removal, ADirectoryMovedOutDuringTheWalkDoesNotLeadItOut) {
  TempDir temp;
  // A walk that wrongly trusted ".." would climb one level for each of the
  // 100 directories above the moved one; the padding keeps even such a walk
  // inside the temporary directory.
  std::string padding = temp.path();
  for (int level = 0; level < 120; ++level) padding += "/p";
  const std::string outside = padding + "/outside";
  makeDirectories(outside + "/inner");
  writeFile(outside + "/kept", "outside file");
  writeFile(outside + "/inner/kept", "outside inner file");
  const std::string root = temp / "chain";
  buildChain(root, 200);
  std::string middle = root;
  for (int level = 0; level < 100; ++level) middle += "/c";

  const int status = inChildWithDescriptorLimit(64, [&] {
    MovingManager manager(middle, outside + "/moved");
    manager.removeItemAtPath(WbString(root), nullptr);
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(testing_support::readFile(outside + "/kept"), "outside file");
  EXPECT_EQ(testing_support::readFile(outside + "/inner/kept"), "outside inner file");
  // The moved directory is no longer below the top, so it stays; what stayed
  // in the tree was still removed from the top.
  EXPECT_TRUE(pathExists(outside + "/moved"));
  EXPECT_FALSE(pathExists(root));
}

TEST(Removal, DefaultManagerCanBeReplacedAndRestored) {
  TempDir temp;
  writeFile(temp / "guarded", "x");
  auto refusing = std::make_shared<ScriptedManager>(std::set<std::string>{"guarded"});
  WbFileManager::setDefaultManager(refusing);
  EXPECT_EQ(&WbFileManager::defaultManager(), refusing.get());
  EXPECT_FALSE(
      WbFileManager::defaultManager().removeFileAtPath(WbString(temp / "guarded"), nullptr));
  EXPECT_TRUE(pathExists(temp / "guarded"));
  WbFileManager::setDefaultManager(nullptr);
  EXPECT_NE(&WbFileManager::defaultManager(), refusing.get());
  EXPECT_TRUE(
      WbFileManager::defaultManager().removeFileAtPath(WbString(temp / "guarded"), nullptr));
  EXPECT_FALSE(pathExists(temp / "guarded"));
}

}  // namespace
}  // namespace base_test
