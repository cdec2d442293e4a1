#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"
#include "upgrade/DataDirectoryLock.h"

namespace {

using testing_support::listDirectory;
using testing_support::makeDirectories;
using testing_support::TempDir;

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
        if (fd != fds[1]) ::close(fd);
      }
      const DataDirectoryLock lock = DataDirectoryLock::acquire(WbString(dataDirectory));
      const char held = lock.held() ? 'y' : 'n';
      if (::write(fds[1], &held, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    readFd_ = fds[0];
  }
  ~Contender() {
    kill();
    ::close(readFd_);
  }
  Contender(const Contender&) = delete;
  Contender& operator=(const Contender&) = delete;

  // True once the child holds the lock, false if it still waits.
  bool holdsWithin(int milliseconds) {
    if (answered_) return true;
    pollfd p{readFd_, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) != 1) return false;
    char held = 0;
    answered_ = ::read(readFd_, &held, 1) == 1 && held == 'y';
    return answered_;
  }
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

constexpr int kStillWaiting = 300;
constexpr int kSoon = 10000;

TEST(DataDirectoryLock, ASecondRunWaitsUntilTheFirstEnds) {
  TempDir root;
  makeDirectories(root / "store");
  DataDirectoryLock first = DataDirectoryLock::acquire(WbString(root / "store"));
  ASSERT_TRUE(first.held());
  Contender second(root / "store");
  EXPECT_FALSE(second.holdsWithin(kStillWaiting));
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
  first.kill();
  EXPECT_TRUE(second.holdsWithin(kSoon));
}

TEST(DataDirectoryLock, LeavesNoEntryInsideOrBeside) {
  TempDir root;
  makeDirectories(root / "store");
  {
    const DataDirectoryLock lock = DataDirectoryLock::acquire(WbString(root / "store"));
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(listDirectory(root / "store").empty());
    EXPECT_EQ(listDirectory(root.path()), std::vector<std::string>{"store"});
  }
  {
    // A missing store is not created by the lock.
    const DataDirectoryLock lock = DataDirectoryLock::acquire(WbString(root / "missing/store"));
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(listDirectory(root.path()), std::vector<std::string>{"store"});
  }
}

TEST(DataDirectoryLock, ARunOnAMissingDirectoryHoldsOffRunsAfterItCreatedIt) {
  TempDir root;
  const std::string store = root / "parent/store";
  makeDirectories(root / "parent");
  DataDirectoryLock first = DataDirectoryLock::acquire(WbString(store));
  ASSERT_TRUE(first.held());
  Contender beforeCreation(store);
  EXPECT_FALSE(beforeCreation.holdsWithin(kStillWaiting));
  // The first run builds the store; a run that starts now finds the
  // directory and must still wait for the first.
  makeDirectories(store);
  Contender afterCreation(store);
  EXPECT_FALSE(afterCreation.holdsWithin(kStillWaiting));
  EXPECT_FALSE(beforeCreation.holdsWithin(0));
  first = DataDirectoryLock();
  // Exactly one of them gets it; the other follows when it ends.
  bool a = false;
  bool b = false;
  for (int waited = 0; !a && !b && waited < kSoon; waited += 100) {
    a = beforeCreation.holdsWithin(50);
    b = afterCreation.holdsWithin(50);
  }
  ASSERT_TRUE(a || b);
  EXPECT_FALSE((a ? afterCreation : beforeCreation).holdsWithin(kStillWaiting));
  (a ? beforeCreation : afterCreation).kill();
  EXPECT_TRUE((a ? afterCreation : beforeCreation).holdsWithin(kSoon));
}

TEST(DataDirectoryLock, ADeeplyMissingDirectoryLocksTheNearestAncestor) {
  TempDir root;
  const std::string store = root / "a/b/c/store";
  DataDirectoryLock first = DataDirectoryLock::acquire(WbString(store));
  ASSERT_TRUE(first.held());
  makeDirectories(store);
  Contender second(store);
  EXPECT_FALSE(second.holdsWithin(kStillWaiting));
  first = DataDirectoryLock();
  EXPECT_TRUE(second.holdsWithin(kSoon));
}

TEST(DataDirectoryLock, SeparateStoresDoNotWaitForEachOther) {
  TempDir root;
  makeDirectories(root / "one");
  makeDirectories(root / "two");
  const DataDirectoryLock first = DataDirectoryLock::acquire(WbString(root / "one"));
  Contender second(root / "two");
  EXPECT_TRUE(second.holdsWithin(kSoon));
}

TEST(DataDirectoryLock, ARelativePathLocksTheSameDirectory) {
  TempDir root;
  makeDirectories(root / "store");
  const DataDirectoryLock first = DataDirectoryLock::acquire(WbString(root / "store"));
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  Contender second("store");
  const bool held = second.holdsWithin(kStillWaiting);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_FALSE(held);
}

}  // namespace
