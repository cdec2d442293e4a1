/*
 * Checks that the lock on a data directory is held by one process at a time, that a release or the
 * holder's death hands it on, and which paths are refused. Where a test needs a rival it forks a
 * Contender, since the rival has to block, or be killed, while the test itself goes on. Waiting is
 * read from silence on the child's pipe for a short while, holding from a byte that arrives within
 * a much longer one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/WbUniqueFd.h"
#include "datadir/DataDirectoryLock.h"
#include "support/TempDir.h"

namespace datadir_test {
namespace {

using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::TempDir;
using testing_support::writeFile;

// Another process asking for the lock; it says so on a pipe once it holds
// it, then keeps it until it is killed.
class Contender {
 public:
  explicit Contender(const std::string& dataDirectory) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      // A forked copy of the parent's lock descriptor would keep its lock
      // alive; a real second run starts with none of them.
      for (int fd = 3; fd < 1024; ++fd) {
        // The write end of the pipe is the one descriptor above the standard streams that the
        // child still needs, as its answer goes through it.
        if (fd != fds[1]) ::close(fd);
      }
      // While another process holds the lock this call does not return, so nothing reaches the
      // pipe until the wait is over.
      const DataDirectoryLock lock = DataDirectoryLock::acquire(Store(WbString(dataDirectory)),
                                                                WbFileManager::defaultManager());
      // An 'n' means acquire came back without the lock; holdsWithin answers false for it, just as
      // for a child that still waits.
      const char held = lock.held() ? 'y' : 'n';
      if (::write(fds[1], &held, 1) != 1) ::_exit(2);
      // The loop keeps lock in scope and so held; pause returns after a handled signal, hence the
      // repetition.
      for (;;) ::pause();
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that dies before answering makes poll report the
    // hang-up and read return 0, so holdsWithin says false without sitting out its timeout.
    readFd_ = fds[0];
  }
  ~Contender() {
    // This also ends a child still blocked in acquire, so a test may finish with a Contender
    // waiting.
    kill();
    ::close(readFd_);
  }
  // A copy would signal the same child and close the same descriptor a second time.
  Contender(const Contender&) = delete;
  Contender& operator=(const Contender&) = delete;

  // True once the child holds the lock, false if it still waits.
  bool holdsWithin(int milliseconds) {
    // The child sends a single byte and the read below consumes it. Without this memory, a second
    // call would find the pipe empty and answer false for a child that holds the lock.
    if (answered_) return true;
    pollfd p{readFd_, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) != 1) return false;
    char held = 0;
    answered_ = ::read(readFd_, &held, 1) == 1 && held == 'y';
    return answered_;
  }
  // Returns only after the child is reaped, by which time the kernel has closed its descriptors
  // and dropped its lock. Setting pid_ to -1 makes the destructor's later call do nothing, so a
  // process that has since been given the same id is not signalled.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
  bool answered_ = false;
};

// Both limits are in milliseconds. A passing "still waits" check spends kStillWaiting in full, so
// it is short; kSoon is only an upper bound, because poll returns as soon as the byte is there.
constexpr int kStillWaiting = 300;
constexpr int kSoon = 10000;
constexpr uid_t kOtherAccount = 65534;

TEST(DataDirectoryLock, ASecondRunWaitsUntilTheFirstEnds) {
  TempDir root;
  makeDirectories(root / "store");
  DataDirectoryLock first =
      DataDirectoryLock::acquire(Store(WbString(root / "store")), WbFileManager::defaultManager());
  ASSERT_TRUE(first.held());
  Contender second(root / "store");
  EXPECT_FALSE(second.holdsWithin(kStillWaiting));
  // Assigning an empty lock gives up the one held here, which lets the blocked child's acquire
  // return.
  first = DataDirectoryLock();
  EXPECT_TRUE(second.holdsWithin(kSoon));
}

TEST(DataDirectoryLock, TheKernelReleasesTheLockOfADeadHolder) {
  TempDir root;
  makeDirectories(root / "store");
  Contender first(root / "store");
  ASSERT_TRUE(first.holdsWithin(kSoon));
  Contender second(root / "store");
  EXPECT_FALSE(second.holdsWithin(kStillWaiting));
  // SIGKILL runs no destructor in the child, so only the kernel's closing of its descriptors can
  // free the lock for the second.
  first.kill();
  EXPECT_TRUE(second.holdsWithin(kSoon));
}

TEST(DataDirectoryLock, LeavesNoEntryInsideOrBeside) {
  TempDir root;
  makeDirectories(root / "store");
  const DataDirectoryLock lock =
      DataDirectoryLock::acquire(Store(WbString(root / "store")), WbFileManager::defaultManager());
  ASSERT_TRUE(lock.held());
  EXPECT_TRUE(listDirectory(root / "store").empty());
  // The root held nothing but the store, so a lock file placed next to it would show up here.
  EXPECT_EQ(listDirectory(root.path()), std::vector<std::string>{"store"});
}

// A store that does not exist yet is made so that it can be locked, and
// nothing but it and its missing parents is made.
TEST(DataDirectoryLock, AMissingDirectoryIsCreatedPrivateWithItsParentsAndNothingElse) {
  TempDir root;
  makeDirectories(root / "home");
  const std::string store = root / "home/a/b/store";
  const DataDirectoryLock first =
      DataDirectoryLock::acquire(Store(WbString(store)), WbFileManager::defaultManager());
  ASSERT_TRUE(first.held());
  EXPECT_EQ(listTree(root.path()),
            (std::vector<std::string>{"home", "home/a", "home/a/b", "home/a/b/store"}));
  for (const std::string& made : {root / "home/a", root / "home/a/b", store}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // fails the check too.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  // A directory that acquire made itself has to keep a second run out just as an existing one
  // does.
  Contender second(store);
  EXPECT_FALSE(second.holdsWithin(kStillWaiting));
}

TEST(DataDirectoryLock, TwoRunsStartedTogetherOnAMissingDirectoryTakeTurns) {
  TempDir root;
  const std::string store = root / "parent/store";
  Contender a(store);
  Contender b(store);
  bool aHolds = false;
  bool bHolds = false;
  // Each round polls both children for up to 50 ms apiece and counts as 100, so the loop gives up
  // after 10000 / 100 = 100 rounds.
  for (int waited = 0; !aHolds && !bHolds && waited < kSoon; waited += 100) {
    aHolds = a.holdsWithin(50);
    bHolds = b.holdsWithin(50);
  }
  ASSERT_TRUE(aHolds || bHolds);
  // Either child may win the race, so the roles are assigned from what was seen.
  Contender& first = aHolds ? a : b;
  Contender& second = aHolds ? b : a;
  EXPECT_FALSE(second.holdsWithin(kStillWaiting));
  first.kill();
  EXPECT_TRUE(second.holdsWithin(kSoon));
  EXPECT_EQ(listTree(root.path()), (std::vector<std::string>{"parent", "parent/store"}));
}

// Any account can open an ancestor, "/" among them, and hold a lock on it;
// that must never keep a run waiting, whether its store exists or not.
TEST(DataDirectoryLock, LocksHeldOnTheAncestorsByAnotherProcessDoNotBlock) {
  TempDir root;
  makeDirectories(root / "home/user/existing");
  const std::vector<std::string> ancestors{root.path(), root / "home", root / "home/user"};
  std::vector<wb::UniqueFd> heldAncestors;
  for (const std::string& ancestor : ancestors) {
    wb::UniqueFd fd(::open(ancestor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd) << ancestor;
    ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
    // The descriptors must stay open until the test ends, because closing one would drop its
    // flock.
    heldAncestors.push_back(std::move(fd));
  }
  for (const std::string& store : {root / "home/user/existing", root / "home/user/missing"}) {
    Contender run(store);
    EXPECT_TRUE(run.holdsWithin(kSoon)) << store;
  }
}

TEST(DataDirectoryLock, RefusesADirectoryOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another account needs root";
  TempDir root;
  makeDirectories(root / "store");
  ASSERT_EQ(::chown((root / "store").c_str(), kOtherAccount, kOtherAccount), 0);
  const DataDirectoryLock lock =
      DataDirectoryLock::acquire(Store(WbString(root / "store")), WbFileManager::defaultManager());
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.outcome(), DataDirectoryLock::Outcome::OwnedByAnotherAccount);
  EXPECT_EQ(lock.owner(), WbAccountID(kOtherAccount));
  // Refused, it holds nothing: the other account's own run is not kept out.
  const wb::UniqueFd owners(::open((root / "store").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(owners);
  // A flock belongs to the open file description, so this fresh one would conflict even with a
  // lock held by this same process. LOCK_NB turns such a conflict into a failure instead of a
  // hang.
  EXPECT_EQ(::flock(owners.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(DataDirectoryLock, FailsWhereNoDirectoryCanBe) {
  TempDir root;
  writeFile(root / "file", "x");
  // The first path is itself a regular file, the second has one as its parent; both must end in
  // ENOTDIR.
  for (const std::string& store : {root / "file", root / "file/store"}) {
    const DataDirectoryLock lock =
        DataDirectoryLock::acquire(Store(WbString(store)), WbFileManager::defaultManager());
    EXPECT_FALSE(lock.held()) << store;
    EXPECT_EQ(lock.outcome(), DataDirectoryLock::Outcome::Failed) << store;
    EXPECT_EQ(lock.error(), ENOTDIR) << store;
  }
  EXPECT_EQ(listDirectory(root.path()), std::vector<std::string>{"file"});
}

TEST(DataDirectoryLock, SeparateStoresDoNotWaitForEachOther) {
  TempDir root;
  makeDirectories(root / "one");
  makeDirectories(root / "two");
  const DataDirectoryLock first =
      DataDirectoryLock::acquire(Store(WbString(root / "one")), WbFileManager::defaultManager());
  Contender second(root / "two");
  EXPECT_TRUE(second.holdsWithin(kSoon));
}

TEST(DataDirectoryLock, ARelativePathLocksTheSameDirectory) {
  TempDir root;
  makeDirectories(root / "store");
  const DataDirectoryLock first =
      DataDirectoryLock::acquire(Store(WbString(root / "store")), WbFileManager::defaultManager());
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  // The child takes over the working directory at the fork, so the chdir has to come first for
  // "store" to name the locked directory.
  Contender second("store");
  const bool held = second.holdsWithin(kStillWaiting);
  // The working directory is shared by the whole test process, so it is put back before the result
  // is judged; the child keeps its own.
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_FALSE(held);
}

}  // namespace
}  // namespace datadir_test
