// A command line that cannot be read, through the real launcher under
// strace: the run is a host failure that touches no store, neither the one
// it was given nor the default one it would fall back to without its
// options.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/SyslogSink.h"

namespace e2e_test {
namespace {

using testing_support::linesOf;
using testing_support::ProcessResult;
using testing_support::readFile;

constexpr const char* kStrace = "/usr/bin/strace";

struct CommandLineFault {
  const char* name;
  const char* syscall;  // "openat" or "read"
  // For "read": 0 the read that gets the bytes, 1 the one that finds the end.
  int readIndex;
  const char* error;
  // What the system log then holds.
  std::string report;
};

void PrintTo(const CommandLineFault& fault, std::ostream* out) { *out << fault.name; }

class CommandLineReadFault : public testing::TestWithParam<CommandLineFault> {
 protected:
  void SetUp() override {
    sandbox.options.environment["JRN_SOCKET"] = journal.path();
    writeStore(given, "30");
    writeStore(defaultStore, "30");
    givenBefore = snapshot(given);
    defaultBefore = snapshot(defaultStore);
  }

  // The launcher under strace, which writes the calls it traces to
  // tracePath; each path is shown beside its descriptor.
  ProcessResult runTraced(const std::string& tracePath, const std::optional<std::string>& inject,
                          const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{kStrace, "-f",     "-qq", "-y", "-e", "trace=openat,read",
                                  "-o",    tracePath};
    if (inject) {
      argv.push_back("-e");
      argv.push_back("inject=" + *inject);
    }
    return sandbox.runWrapped(argv, arguments);
  }

  // The number strace's "when=" takes for the call that fails: its
  // position among all calls of that syscall. Found in a trace of a run that
  // stops after reading the arguments, since library loading (and a
  // sanitizer runtime, which reads the file itself) changes how many calls
  // come first. Reads count as ours only on a descriptor of our own opens.
  int invocationToFail(const CommandLineFault& fault) const {
    const std::string tracePath = sandbox.path("count.trace");
    const ProcessResult counted = runTraced(tracePath, std::nullopt, {"--version"});
    EXPECT_EQ(counted.exitStatus, 0) << counted.err;
    const std::regex call("^[0-9]+ +([a-z0-9_]+)\\((.*)$");
    const bool failOpen = std::string(fault.syscall) == "openat";
    int invocation = 0;
    int opens = 0;
    int readsSinceOpen = 0;
    for (const std::string& line : linesOf(readFile(tracePath))) {
      std::smatch parts;
      if (!std::regex_match(line, parts, call)) continue;
      if (parts[1] == fault.syscall) ++invocation;
      const std::string arguments = parts[2].str();
      if (parts[1] == "openat" && arguments.find("\"/proc/self/cmdline\"") != std::string::npos) {
        if (failOpen && opens == 0) return invocation;
        ++opens;
        readsSinceOpen = 0;
      } else if (parts[1] == "read" && arguments.find("/cmdline>,") != std::string::npos &&
                 opens == 1) {
        if (!failOpen && readsSinceOpen == fault.readIndex) return invocation;
        ++readsSinceOpen;
      }
    }
    ADD_FAILURE() << "no such call in the trace: " << fault.name;
    return 0;
  }

  testing_support::SyslogSink journal;
  Sandbox sandbox;
  const std::string given = sandbox.path("given");
  const std::string defaultStore = sandbox.dataDirectory();
  std::vector<std::string> givenBefore;
  std::vector<std::string> defaultBefore;
};

TEST_P(CommandLineReadFault, IsAHostFailureThatTouchesNoStore) {
  const CommandLineFault& fault = GetParam();
  const int invocation = invocationToFail(fault);
  ASSERT_GT(invocation, 0);
  journal.take();

  const std::string tracePath = sandbox.path("injected.trace");
  const ProcessResult result = runTraced(
      tracePath,
      std::string(fault.syscall) + ":error=" + fault.error + ":when=" + std::to_string(invocation),
      {"-DataDirectory", given});

  // The fault must have hit the command line, or the run shows nothing.
  const auto injected = linesContaining(readFile(tracePath), "(INJECTED)");
  ASSERT_EQ(injected.size(), 1u) << readFile(tracePath);
  EXPECT_NE(injected[0].find("cmdline"), std::string::npos) << injected[0];

  EXPECT_EQ(result.signal, 0) << result.err;
  EXPECT_EQ(result.exitStatus, 255) << result.err;
  const std::vector<std::string> texts = journal.takeTexts();
  ASSERT_EQ(texts.size(), 1u) << result.err;
  EXPECT_TRUE(texts[0].starts_with(fault.report)) << texts[0];
  EXPECT_EQ(snapshot(given), givenBefore);
  EXPECT_EQ(snapshot(defaultStore), defaultBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandLineReadFault,
    testing::Values(
        CommandLineFault{"FrameOpenFails", "openat", 0, "EIO",
                         "YSMain could not get the command line due to Win32 error 1117"},
        CommandLineFault{"FrameOpenFindsNoDescriptor", "openat", 0, "ENFILE",
                         "YSMain could not get the command line due to Win32 error 4"},
        CommandLineFault{"FrameReadFailsAfterTheBytes", "read", 1, "EIO",
                         "YSMain could not get the command line due to Win32 error 1117"}),
    [](const testing::TestParamInfo<CommandLineFault>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e_test
