// Runs of the real launcher against entries and readers that would make a
// careless run wait forever. Each run has a watchdog of its own, so a run
// that blocks is killed and fails its test instead of hanging the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/SyslogSink.h"

namespace e2e_test {
namespace {

using testing_support::pathExists;
using testing_support::ProcessResult;

ProcessResult runWithWatchdog(const Sandbox& sandbox, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/timeout", "--signal=KILL", "120", STORELIFT_LAUNCHER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing_support::runProcess(argv, sandbox.options);
}

// The run that a hung run leads to: its sentinel forces a fresh install,
// which logs, and every wipe keeps the log's name.
TEST(NeverBlocks, AFifoInPlaceOfTheLogIsLeftAloneAndTheRunFinishes) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, "86");
  testing_support::writeFile(store + "/storeliftCrashSentinel", "");
  ASSERT_EQ(::unlink((store + "/corvane.log").c_str()), 0);
  ASSERT_EQ(::mkfifo((store + "/corvane.log").c_str(), 0600), 0);

  const ProcessResult result = runWithWatchdog(sandbox, {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("Forcing fresh installation since last run of storelift failed!"),
            std::string::npos)
      << result.err;
  struct stat info {};
  ASSERT_EQ(::lstat((store + "/corvane.log").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(pathExists(store + "/storeliftCrashSentinel"));
}

// A stalled journald leaves its socket's queue full; the host's report of
// a failure then reaches the user on standard error instead.
TEST(NeverBlocks, AHostFailureWithAStalledSystemLogIsShownOnStandardError) {
  Sandbox sandbox;
  testing_support::SyslogSink journal;
  journal.fill();
  sandbox.options.environment["JRN_SOCKET"] = journal.path();

  const ProcessResult result = runWithWatchdog(sandbox, {"-DataDirectory", "\xff"});
  EXPECT_EQ(result.exitStatus, 255) << result.err;
  EXPECT_NE(result.err.find("YSLog: hostMain caught an exception:\n"
                            "name       : WbInternalInconsistencyException\n"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace e2e_test
