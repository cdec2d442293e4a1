// Two runs on one store: the second waits for the first and never takes the
// first run's sentinel for a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "base/WbUniqueFd.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::writeFile;

const char kForcing[] = "Forcing fresh installation";

TEST(ConcurrentRuns, ARunWaitsWhileAnotherHoldsTheStore) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, kCurrentVersion);
  // This process plays a first run in the middle of its work: the store
  // locked and its sentinel in place.
  const int held = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  writeFile(store + "/storeliftCrashSentinel", "");
  const auto before = without(snapshot(store), {"corvane.log", "storeliftCrashSentinel"});

  BackgroundRun second(sandbox, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(second.running());
  EXPECT_EQ(without(snapshot(store), {"corvane.log", "storeliftCrashSentinel"}), before);

  // The first run finishes: sentinel gone, lock released.
  std::remove((store + "/storeliftCrashSentinel").c_str());
  ::close(held);
  EXPECT_EQ(second.wait(), 0) << second.standardError();
  EXPECT_TRUE(linesContaining(second.standardError(), kForcing).empty()) << second.standardError();
  EXPECT_EQ(without(snapshot(store), {"corvane.log"}), before);
}

TEST(ConcurrentRuns, TwoRunsStartedTogetherLeaveTheStoreUnwiped) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  // A reset that keeps the admin database but has a large tree to clear, so
  // the first run is still at work when the second starts.
  writeLargeStore(store, "80", 40000);

  BackgroundRun first(sandbox, {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pathExists(store + "/storeliftCrashSentinel") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  BackgroundRun second(sandbox, {});
  const bool overlapped = first.running();

  EXPECT_EQ(first.wait(), 0) << first.standardError();
  EXPECT_EQ(second.wait(), 0) << second.standardError();
  ASSERT_TRUE(overlapped) << "the first run ended before the second began";
  EXPECT_TRUE(linesContaining(second.standardError(), kForcing).empty()) << second.standardError();
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  // A fresh install by the second run would have taken the database.
  EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients.size(), fixtureClients().size());
  EXPECT_TRUE(pathExists(store + "/schemas.adminarchive"));
  EXPECT_FALSE(pathExists(store + "/storeliftCrashSentinel"));
}

// Any account can open the directories above a store and lock them; a run
// must not wait for such a lock, whether its store exists yet or not.
TEST(ConcurrentRuns, LocksOnTheDirectoriesAboveTheStoreDoNotHoldARunBack) {
  Sandbox sandbox;
  writeStore(sandbox.dataDirectory(), kCurrentVersion);
  std::vector<wb::UniqueFd> heldAncestors;
  for (const std::string& ancestor : {sandbox.root(), sandbox.path("data")}) {
    wb::UniqueFd fd(::open(ancestor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd) << ancestor;
    ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
    heldAncestors.push_back(std::move(fd));
  }
  const std::string fresh = sandbox.path("data/new/store");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"-DataDirectory", fresh}}) {
    BackgroundRun run(sandbox, arguments);
    // A watchdog, not a measure: a run that waits for those locks never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(run.running()) << "the run waits for a lock held on a directory above its store";
    EXPECT_EQ(run.wait(), 0) << run.standardError();
  }
  EXPECT_EQ(readFile(sandbox.dataDirectory() + "/data.version"), kCurrentVersion);
  EXPECT_EQ(readFile(fresh + "/data.version"), kCurrentVersion);
}

}  // namespace
}  // namespace e2e_test
