// Runs that meet a fault: an unreadable version file, a failed version write,
// a sentinel that cannot go, a directory that cannot be listed, a directory
// that is not a store. Each ends with the exit status that tells the truth
// and never costs more than the route the store really takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::listDirectory;
using testing_support::makeDirectories;
using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::writeFile;

constexpr uid_t kOtherUid = 65534;

// strace fails the chosen syscall with the error wherever it names the path.
std::vector<std::string> failingOn(const std::string& syscall, const std::string& error,
                                   const std::string& path) {
  return {"/usr/bin/strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-P",
          path,
          "-e",
          "inject=" + syscall + ":error=" + error};
}

// strace fails the n-th call of the syscall in the launcher's own thread.
std::vector<std::string> failingCall(const std::string& syscall, const std::string& error, int n) {
  return {"/usr/bin/strace",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + syscall,
          "-e",
          "inject=" + syscall + ":error=" + error + ":when=" + std::to_string(n)};
}

// The calls one undisturbed run makes in its own thread, with the paths of
// the descriptors they use, to find the number of the call a fault must hit.
class CallTrace {
 public:
  CallTrace(const Sandbox& sandbox, const std::vector<std::string>& syscalls,
            const std::vector<std::string>& arguments) {
    std::string set;
    for (const std::string& name : syscalls) set += (set.empty() ? "" : ",") + name;
    const std::string file = sandbox.path("calls.trace");
    const auto result = sandbox.runWrapped(
        {"/usr/bin/strace", "-qq", "-y", "-o", file, "-e", "trace=" + set}, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    lines_ = testing_support::linesOf(readFile(file));
  }

  // The number, counted among the calls of that syscall, of the last one
  // whose line holds the needle (0 when there is none).
  int lastCall(const std::string& syscall, const std::string& needle) const {
    int count = 0;
    int found = 0;
    for (const std::string& line : lines_) {
      if (!line.starts_with(syscall + "(")) continue;
      ++count;
      if (line.find(needle) != std::string::npos) found = count;
    }
    return found;
  }

  // The number of the first call of the syscall holding the needle that
  // comes after the first line (of any syscall) holding `after`.
  int firstCallAfter(const std::string& syscall, const std::string& needle,
                     const std::string& after) const {
    int count = 0;
    bool passed = false;
    for (const std::string& line : lines_) {
      passed = passed || line.find(after) != std::string::npos;
      if (!line.starts_with(syscall + "(")) continue;
      ++count;
      if (passed && line.find(needle) != std::string::npos) return count;
    }
    return 0;
  }

 private:
  std::vector<std::string> lines_;
};

void chownTree(const std::string& root, uid_t uid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0) << root;
  for (const std::string& relative : testing_support::listTree(root)) {
    const std::string path = std::string(root).append("/").append(relative);
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
  }
}

// The launcher's wait status when its standard error is a pipe whose reader
// has gone, as when the terminal pipe it logs to was closed. SIGPIPE is set
// to its default in the child, as a shell would leave it.
int runWithStandardErrorToAClosedPipe(const Sandbox& sandbox,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/timeout", "--signal=KILL", "120", STORELIFT_LAUNCHER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const testing_support::ExecArguments exec(argv, sandbox.options);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(ends[1], STDERR_FILENO) < 0)
      ::_exit(126);
    exec.exec();
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

class FaultedRuns : public ::testing::Test {
 protected:
  Sandbox sandbox;
  // Not the default store, so that corvane.log stays out of the snapshots.
  const std::string store = sandbox.path("store");
};

// A version file that is there but cannot be opened says nothing about the
// version; reading it as 0 would wipe a sound store.
TEST_F(FaultedRuns, AVersionFileThatCannotBeReadChangesNothing) {
  for (const std::string& version : {std::string("86"), kCurrentVersion}) {
    writeStore(store, version);
    const auto before = snapshot(store);
    // The run opens the store's files by name in the locked directory, and
    // strace matches that name as the call gives it.
    const auto result =
        sandbox.runWrapped(failingOn("openat", "EIO", "data.version"), {"-DataDirectory", store});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(linesContaining(result.err,
                              "4: Can't read the schema version of the Corvane data "
                              "directory " +
                                  store)
                  .size(),
              1u)
        << result.err;
    EXPECT_EQ(snapshot(store), before) << version;

    const auto next = sandbox.run({"-DataDirectory", store});
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
    // Only the in-place step from 86 drops the retired vendor's client.
    EXPECT_EQ(readAdminDatabase(store + "/admin.syncdb").clients.size(),
              fixtureClients().size() - (version == "86" ? 1 : 0));
    std::filesystem::remove_all(store);
  }
}

// Exit 0 must mean the store holds 88. A version write that fails at any of
// its steps ends the run with 1 and a line naming the file; the store keeps
// its old version, and the next run finishes the job.
TEST_F(FaultedRuns, AFailedVersionWriteIsAFailedRun) {
  const std::string temporary = "/.data.version.tmp-";
  const struct {
    const char* syscall;
    const char* error;
    std::string needle;
  } faults[] = {{"openat", "ENOSPC", temporary},
                {"write", "ENOSPC", temporary},
                {"fsync", "EIO", temporary},
                {"renameat", "EIO", ".data.version.tmp-"},
                {"fsync", "EIO", "<" + store + ">)"}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(std::string(fault.syscall) + " " + fault.needle);
    writeStore(store, "86");
    const int call = CallTrace(sandbox, {fault.syscall}, {"-DataDirectory", store})
                         .lastCall(fault.syscall, fault.needle);
    ASSERT_GT(call, 0);
    std::filesystem::remove_all(store);
    writeStore(store, "86");

    const auto result = sandbox.runWrapped(failingCall(fault.syscall, fault.error, call),
                                           {"-DataDirectory", store});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(linesContaining(result.err, "4: Can't record schema version " + kCurrentVersion +
                                              " in " + store + "/data.version")
                  .size(),
              1u)
        << result.err;
    // The directory's fsync comes after the rename: the new text is in
    // place, only its durability is unknown.
    if (fault.needle.starts_with("<")) {
      EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
    } else {
      EXPECT_EQ(readFile(store + "/data.version"), "86");
    }
    for (const std::string& name : listDirectory(store)) {
      EXPECT_FALSE(name.starts_with(".data.version.tmp-")) << name;
    }
    EXPECT_FALSE(pathExists(store + "/storeliftCrashSentinel"));
    std::filesystem::remove_all(store);
  }
}

// A sentinel left behind would send the next run down the crash path, which
// wipes the store: a run that cannot remove it has not succeeded.
TEST_F(FaultedRuns, ASentinelThatCannotBeRemovedFailsTheRun) {
  // Every route that completes takes the sentinel with its wipe (at 85 to
  // 88 none is made); it is the run that ends before its wipe, here one that
  // -WhackNot holds back from a reset, that removes it at its end. That
  // removal is the run's one unlink in the store, which strace fails.
  writeStore(store, "80");
  const auto result = sandbox.runWrapped(failingOn("unlinkat", "EIO", store),
                                         {"-WhackNot", "-DataDirectory", store});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(linesContaining(result.err, "4: Can't remove the crash sentinel in " + store).size(),
            1u)
      << result.err;
}

// A wipe that could not list the directory removed nothing: the run may go
// on, but it must not record 88 over the old contents.
TEST_F(FaultedRuns, AStoreThatCannotBeListedIsNotRecordedAsWiped) {
  writeStore(store, "30");
  const int call = CallTrace(sandbox, {"openat", "getdents64"}, {"-DataDirectory", store})
                       .firstCallAfter("getdents64", "<" + store + ">", "data.version");
  ASSERT_GT(call, 0);
  std::filesystem::remove_all(store);
  writeStore(store, "30");

  const auto result =
      sandbox.runWrapped(failingCall("getdents64", "EIO", call), {"-DataDirectory", store});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(linesContaining(result.err, "4: Can't list the Corvane data directory " + store).size(),
            1u)
      << result.err;
  EXPECT_EQ(readFile(store + "/data.version"), "30");
  EXPECT_TRUE(pathExists(store + "/stray.txt"));

  const auto next = sandbox.run({"-DataDirectory", store});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  EXPECT_FALSE(pathExists(store + "/stray.txt"));
}

// A directory that can neither be listed nor shown to hold a store entry
// may be anybody's: nothing is wiped and no layout is made in it.
TEST_F(FaultedRuns, ADirectoryThatCannotBeListedAndHoldsNoStoreEntryIsLeftAlone) {
  const std::string documents = sandbox.path("Documents");
  makeDirectories(documents + "/photos");
  makeDirectories(documents + "/.cache.tmp-1-2");
  writeFile(documents + "/notes.txt", "mine");
  const auto before = snapshot(documents);
  // Every listing of the directory fails, the clean-up's and the wipe's.
  const auto result = sandbox.runWrapped({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                                          "trace=getdents64", "-e", "inject=getdents64:error=EIO"},
                                         {"-DataDirectory", documents});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(snapshot(documents), before);
}

// A store its owner may write and search but not read cannot be locked
// against a second run: the run says so and changes nothing.
TEST_F(FaultedRuns, AStoreItsOwnerCannotReadIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as a second account needs root";
  ASSERT_EQ(::chmod(sandbox.root().c_str(), 0755), 0);
  writeStore(store, "30");
  chownTree(store, kOtherUid);
  const auto before = snapshot(store);
  ASSERT_EQ(::chmod(store.c_str(), 0300), 0);
  const auto result = sandbox.runAsUnprivilegedUser({"-DataDirectory", store});
  ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(linesContaining(result.err,
                            "4: Can't lock Corvane data directory " + store + ": Permission denied")
                .size(),
            1u)
      << result.err;
  EXPECT_EQ(snapshot(store), before);
}

// An entry that cannot be removed is moved aside, even with a name so long
// that the unique suffix would not fit beside it.
TEST_F(FaultedRuns, AnUndeletableEntryWithALongNameIsMovedAside) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as a second account needs root";
  ASSERT_EQ(::chmod(sandbox.root().c_str(), 0755), 0);
  writeStore(store, "30");
  const std::string longName(250, 'n');
  makeDirectories(store + "/" + longName);
  writeFile(store + "/" + longName + "/kept", "owned by root");
  chownTree(store, kOtherUid);
  // The entry's own directory stays root's: the other account cannot empty it.
  ASSERT_EQ(::chown((store + "/" + longName).c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((store + "/" + longName + "/kept").c_str(), 0, 0), 0);

  const auto result = sandbox.runAsUnprivilegedUser({"-DataDirectory", store});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  EXPECT_FALSE(pathExists(store + "/" + longName));
  int movedAside = 0;
  for (const std::string& name : listDirectory(store)) {
    if (name.starts_with("nnnnnnnnnn")) {
      ++movedAside;
      EXPECT_LE(name.size(), 255u);
      EXPECT_EQ(readFile(store + "/" + name + "/kept"), "owned by root");
    }
  }
  EXPECT_EQ(movedAside, 1);
  EXPECT_EQ(linesContaining(result.err, "3: warning: can't remove some of the contents").size(), 1u)
      << result.err;
}

// The tool's own log never turns a directory that is not a store into one:
// run after run, somebody's files stay where they are.
TEST_F(FaultedRuns, ADirectoryThatIsNotAStoreIsNeverEmptiedOnAnyRun) {
  const std::string documents = sandbox.path("Documents");
  makeDirectories(documents + "/photos");
  makeDirectories(documents + "/.cache.tmp-1-2");
  writeFile(documents + "/notes.txt", "mine");
  writeFile(documents + "/photos/cat.jpg", "cat");
  // The default data directory leads to it, so the log lands there too.
  ASSERT_EQ(::symlink(documents.c_str(), sandbox.dataDirectory().c_str()), 0);
  for (int run = 0; run < 3; ++run) {
    const auto result = sandbox.run({});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(linesContaining(result.err, "it does not look like a Corvane data directory").size(),
              1u)
        << result.err;
  }
  EXPECT_EQ(readFile(documents + "/notes.txt"), "mine");
  EXPECT_EQ(readFile(documents + "/photos/cat.jpg"), "cat");
  EXPECT_TRUE(pathExists(documents + "/corvane.log"));
}

// Only the tool's own temporaries go, and only in a store: files of the same
// shape elsewhere, or directories, are somebody's.
TEST_F(FaultedRuns, OnlyTheStoresOwnTemporariesAreCleanedUp) {
  const std::string documents = sandbox.path("Documents");
  makeDirectories(documents + "/photos");
  makeDirectories(documents + "/.cache.tmp-1-2");
  writeFile(documents + "/.cache.tmp-1-2/inside", "kept");
  writeFile(documents + "/.notes.txt.tmp-42-7", "kept");
  writeFile(documents + "/.data.version.tmp-42-7", "kept");
  const auto before = snapshot(documents);
  EXPECT_EQ(sandbox.run({"-DataDirectory", documents}).exitStatus, 1);
  EXPECT_EQ(snapshot(documents), before);

  writeStore(store, kCurrentVersion);
  writeFile(store + "/.data.version.tmp-42-7", "8");
  writeFile(store + "/.conflict.count.tmp-42-8", "");
  makeDirectories(store + "/.data.version.tmp-42-9");
  writeFile(store + "/.data.version.tmp-42-9/inside", "a directory is not ours");
  writeFile(store + "/.notes.txt.tmp-42-7", "not ours");
  const auto result = sandbox.run({"-DataDirectory", store});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_FALSE(pathExists(store + "/.data.version.tmp-42-7"));
  EXPECT_FALSE(pathExists(store + "/.conflict.count.tmp-42-8"));
  EXPECT_TRUE(pathExists(store + "/.data.version.tmp-42-9/inside"));
  EXPECT_TRUE(pathExists(store + "/.notes.txt.tmp-42-7"));
}

}  // namespace
}  // namespace e2e_test

namespace e2e_test {
namespace {

// A run ended by SIGPIPE halfway would leave its sentinel, and the next run
// would rebuild the store from scratch: a log reader that went away costs
// the run its lines, never the store.
TEST_F(FaultedRuns, AClosedStandardErrorCostsOnlyTheLogLines) {
  sandbox.options.environment["CORVANE_LOG_LEVEL"] = "0";
  writeStore(store, "86");
  const auto clientsBefore = readAdminDatabase(store + "/admin.syncdb").clients.size();
  const int status = runWithStandardErrorToAClosedPipe(sandbox, {"-DataDirectory", store});
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  EXPECT_FALSE(pathExists(store + "/storeliftCrashSentinel"));
  EXPECT_GT(clientsBefore, 0u);
  EXPECT_LT(readAdminDatabase(store + "/admin.syncdb").clients.size(), clientsBefore)
      << "the retired vendor's client was not unregistered";
}

}  // namespace
}  // namespace e2e_test
