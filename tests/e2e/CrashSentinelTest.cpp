// The crash sentinel through the launcher: a run that finds one rebuilds the
// store from scratch and ends; -WhackNot holds that back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::writeFile;

// Runs the real launcher on a sandboxed store and judges it from outside, by exit status, stderr
// lines and what is left on disk. The fixture gives each test a store at version 88 with a
// sentinel in it; tests about other states remove the sentinel first or point the run at another
// directory with -DataDirectory. Runs within one test share the sandbox, so a later run starts
// from what the earlier one left, and their order matters.
const char kForcing[] = "3: Forcing fresh installation since last run of storelift failed!";

class CrashSentinel : public ::testing::Test {
 protected:
  void SetUp() override {
    writeStore(store, kCurrentVersion);
    writeFile(sentinel, "");
  }

  // Must stay ahead of store and sentinel, which are initialised from it in declaration order.
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  const std::string sentinel = store + "/storeliftCrashSentinel";
};

TEST_F(CrashSentinel, ACrashedRunsSentinelForcesAFreshInstallWithoutAVersion) {
  const auto first = sandbox.run({});
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(linesContaining(first.err, kForcing).size(), 1u) << first.err;
  EXPECT_EQ(listDirectory(store), kRebuiltEntries);
  EXPECT_TRUE(listTree(store + "/clientdata").empty());

  // The rebuilt store has no version yet; the next run resets it to 88.
  const auto second = sandbox.run({});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_TRUE(linesContaining(second.err, kForcing).empty());
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  EXPECT_FALSE(pathExists(sentinel));
}

TEST_F(CrashSentinel, TestWhackWithASentinelTakesTheFreshInstallInstead) {
  const auto result = sandbox.run({"-TestWhack"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(linesContaining(result.err, kForcing).size(), 1u);
  // The layout of the rebuild is there, which the bare test-wipe never makes.
  EXPECT_EQ(listDirectory(store), kRebuiltEntries);
}

TEST_F(CrashSentinel, TestWhackWithoutASentinelOnlyWipes) {
  // The fixture has already planted a sentinel, so it has to go before the run for the plain
  // test-wipe to be reached.
  std::remove(sentinel.c_str());
  const auto result = sandbox.run({"-TestWhack"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(linesContaining(result.err, kForcing).empty());
  EXPECT_EQ(listDirectory(store), (std::vector<std::string>{"Contents", "corvane.log"}));
  EXPECT_EQ(readFile(store + "/Contents/Info"), "kept by every wipe");
}

TEST_F(CrashSentinel, WhackNotLeavesTheSentinelAndTheStoreRunAfterRun) {
  // The log is left out because runs append to it. Taken once, before both runs, so that the
  // second is held against the original store and not against what the first left.
  const auto before = without(snapshot(store), {"corvane.log"});
  for (int run = 0; run < 2; ++run) {
    const auto result = sandbox.run({"-WhackNot"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(linesContaining(result.err, kForcing).size(), 1u) << result.err;
    EXPECT_EQ(without(snapshot(store), {"corvane.log"}), before);
    EXPECT_TRUE(pathExists(sentinel));
  }
}

TEST_F(CrashSentinel, AFailedMigrationRemovesItsSentinel) {
  std::remove(sentinel.c_str());
  writeFile(store + "/data.version", "50");
  const auto failed = sandbox.run({"-WhackNot"});
  EXPECT_EQ(failed.exitStatus, 1) << failed.err;
  EXPECT_FALSE(pathExists(sentinel));
  EXPECT_EQ(readFile(store + "/data.version"), "50");

  const auto next = sandbox.run({});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_TRUE(linesContaining(next.err, kForcing).empty()) << next.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

TEST_F(CrashSentinel, AFreshInstallThatRaisesEndsWith1AndKeepsTheSentinel) {
  // Somebody's own files with a sentinel dropped among them: the wipe
  // refuses to touch them.
  const std::string documents = sandbox.path("documents");
  testing_support::makeDirectories(documents + "/photos");
  writeFile(documents + "/letter.txt", "dear");
  writeFile(documents + "/photos/a.jpg", "jpeg");
  writeFile(documents + "/storeliftCrashSentinel", "");
  // Taken after the sentinel is written, so equality at the end also shows that the sentinel is
  // still there.
  const auto before = snapshot(documents);

  const auto result = sandbox.run({"-DataDirectory", documents});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const auto lines =
      linesContaining(result.err, "4: Unable to reset corvane data directory because ");
  // Ends the test if the line is missing, since lines[0] below would then read past the end.
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find("refusing to wipe " + documents +
                          ": it does not look like a Corvane data directory!"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(snapshot(documents), before);
}

// A store that holds exactly the current version gets no step and no write,
// so a run on it marks nothing. Making and removing a sentinel would give the
// directory itself a new modification time; it is set far back first, so
// that even a change within one tick of the clock shows.
TEST(CrashSentinelAtTheCurrentVersion, IsNeverMadeSoTheStoreDirectoryKeepsItsTimes) {
  Sandbox sandbox;
  const std::string store = sandbox.path("store");
  writeStore(store, kCurrentVersion);
  const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, store.c_str(), past, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(store.c_str(), &before), 0);

  const auto result = sandbox.run({"-DataDirectory", store});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  struct stat after {};
  ASSERT_EQ(::stat(store.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

TEST_F(CrashSentinel, AMissingDataDirectoryIsBuiltAndLeftWithoutASentinel) {
  const std::string fresh = sandbox.path("new/store");
  const auto result = sandbox.run({"-DataDirectory", fresh});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(fresh + "/data.version"), kCurrentVersion);
  EXPECT_EQ(listDirectory(fresh),
            (std::vector<std::string>{"ClientsWithChanges", "clientdata", "data.version"}));
}

// The run locks the directory itself, so it makes a missing one even when
// -WhackNot then holds back the reset that would build it.
TEST_F(CrashSentinel, UnderWhackNotAMissingDataDirectoryIsMadeAndLeftEmpty) {
  const std::string fresh = sandbox.path("new/store");
  const auto result = sandbox.run({"-WhackNot", "-DataDirectory", fresh});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_TRUE(linesContaining(result.err, kForcing).empty()) << result.err;
  EXPECT_TRUE(pathExists(fresh));
  EXPECT_TRUE(listDirectory(fresh).empty());
}

}  // namespace
}  // namespace e2e_test
