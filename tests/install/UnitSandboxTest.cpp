#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "support/ChildProcess.h"
#include "support/CurrentVersion.h"
#include "support/PrivateSessionBus.h"
#include "support/SyslogSink.h"
#include "support/TempDir.h"

namespace install_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::linesOf;
using testing_support::makeDirectories;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::writeFile;

// Splits at blanks and tabs; a run of them counts as one separator, so no empty words come out. In
// "read  write" the first word spans 0 to 4 and the second starts at 6. No separator follows it,
// so find_first_of gives npos, which min turns into the size, 11, and the loop ends.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    const auto end = std::min(text.find_first_of(" \t", start), text.size());
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// Every value of a setting the unit gives, line by line, in order.
std::vector<std::string> unitSettings(const std::string& unit, const std::string& key) {
  std::vector<std::string> values;
  for (const std::string& line : linesOf(unit)) {
    // The "=" is part of the match, so a longer setting name that begins with the same letters is
    // not taken for this one.
    if (line.starts_with(key + "=")) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

// systemd's own system call groups, as `systemd-analyze syscall-filter`
// lists them: each "@group" with its calls and the groups it includes.
class SyscallGroups {
 public:
  // Reads the listing with one piece of state, the group whose members are being read. An
  // unindented "@" line opens a group, lines indented by four blanks belong to it, and another
  // unindented line closes it.
  SyscallGroups() {
    const auto listed =
        runProcess({requireProgram("systemd-analyze", "systemd"), "syscall-filter"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    std::string group;
    for (const std::string& line : linesOf(listed.out)) {
      if (line.starts_with("@")) {
        // The "@" stays in the key, so that a word from the unit can be looked up as it stands.
        group = line;
      } else if (line.starts_with("    ") && !group.empty() && line[4] != '#') {
        // line[4] is the first character after the indent. A "#" there marks a comment, such as
        // the group's description, and not a call.
        members_[group].push_back(line.substr(4));
      } else if (!line.starts_with("    ")) {
        // Indented lines that follow something other than a group heading must not be added to the
        // group before it.
        group.clear();
      }
    }
  }

  // The calls a SystemCallFilter= word stands for.
  std::set<std::string> expand(const std::string& word) const {
    std::set<std::string> calls;
    if (!word.starts_with("@")) {
      calls.insert(word);
      return calls;
    }
    // A group can contain other groups, so members are expanded in turn until plain calls are
    // left; the set drops calls reached by more than one way. An unknown group is reported as a
    // failure and yields nothing, so the test goes on.
    const auto found = members_.find(word);
    EXPECT_NE(found, members_.end()) << "systemd knows no group " << word;
    if (found == members_.end()) return calls;
    for (const std::string& member : found->second) calls.merge(expand(member));
    return calls;
  }

 private:
  std::map<std::string, std::vector<std::string>> members_;
};

// What the unit lets its process call: an allow-list first, then the calls
// that "~" lines take away again.
std::set<std::string> allowedCalls(const std::string& unit) {
  const SyscallGroups groups;
  std::set<std::string> allowed;
  // Taken by value because the "~" is cut off below. The order of the lines counts: a "~" line
  // removes what earlier lines added, and a later line can add it again. With "@system-service"
  // and then "~@resources", the result is the first group less the calls of the second.
  for (std::string value : unitSettings(unit, "SystemCallFilter")) {
    const bool deny = value.starts_with("~");
    if (deny) value.erase(0, 1);
    for (const std::string& word : words(value)) {
      for (const std::string& call : groups.expand(word)) {
        if (deny) {
          allowed.erase(call);
        } else {
          allowed.insert(call);
        }
      }
    }
  }
  return allowed;
}

// What one run did, reduced to what the unit restricts. Families are kept as strace prints them,
// such as AF_UNIX, which is also how the unit spells them. Offending mappings are kept as whole
// lines, so that a failure shows the arguments.
struct Trace {
  int exitStatus = -1;
  std::set<std::string> calls;
  std::set<std::string> socketFamilies;
  std::vector<std::string> writableExecutableMappings;
};

// One run of the installed tool under strace, following every thread.
Trace traceRun(const std::vector<std::string>& command, const ProcessOptions& options,
               const std::string& scratch) {
  const std::string output = scratch + "/trace";
  // With -f, threads and child processes are traced too, and each line in the output file starts
  // with a process number. -qq and signal=none keep out lines that are not system calls, and -o
  // keeps the record apart from the tool's standard error.
  std::vector<std::string> traced = {
      requireProgram("strace", "strace"), "-f", "-qq", "-e", "signal=none", "-o", output};
  traced.insert(traced.end(), command.begin(), command.end());
  const auto ran = runProcess(traced, options);
  Trace trace;
  // strace ends with the status of the command it ran, so this is the tool's own.
  trace.exitStatus = ran.exitStatus;
  for (const std::string& line : linesOf(readFile(output))) {
    // Skips the process number. In "1234  socket(AF_UNIX, SOCK_STREAM, 0) = 3" the call starts at
    // 6, the text up to "(" is "socket", and the arguments up to the first comma give "AF_UNIX".
    const auto start = line.find_first_not_of("0123456789 ");
    // A call interrupted by another thread is printed in two parts. The first part already gave
    // the name and the arguments, so the "<... resumed" part is passed over.
    if (start == std::string::npos || line.compare(start, 4, "<...") == 0) continue;
    const auto open = line.find('(', start);
    if (open == std::string::npos) continue;
    const std::string call = line.substr(start, open - start);
    const std::string arguments = line.substr(open + 1);
    trace.calls.insert(call);
    if (call == "socket" || call == "socketpair") {
      trace.socketFamilies.insert(arguments.substr(0, arguments.find(',')));
    }
    // Follows what MemoryDenyWriteExecute= refuses: a new mapping that is writable and executable
    // at once, and a later change that makes memory executable, whether or not it is writable too.
    // PROT_READ|PROT_EXEC therefore counts for mprotect but not for mmap.
    const bool exec = arguments.find("PROT_EXEC") != std::string::npos;
    if ((call == "mmap" && exec && arguments.find("PROT_WRITE") != std::string::npos) ||
        ((call == "mprotect" || call == "pkey_mprotect") && exec)) {
      trace.writableExecutableMappings.push_back(line);
    }
  }
  return trace;
}

// The unit's sandbox ends the process at the first system call it does not
// allow, and refuses other socket families and writable code. Where the
// tool runs on every road a store can take (upgrade in place with
// notifications on a live bus, reset with traces into corvane.log, wipes of
// small and many-entry stores, a host failure reported to the system log),
// it stays inside what the installed unit allows.
TEST(UnitSandboxTest, TheToolStaysInsideItsUnitsSandboxOnEveryRoad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime makes system calls the shipped tool never makes";
#endif
  const InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  const std::string unit = readFile(tree.userUnit());
  const std::set<std::string> allowed = allowedCalls(unit);
  ASSERT_GT(allowed.size(), 100u) << "the unit has no SystemCallFilter= allow-list";
  const std::vector<std::string> families =
      words(unitSettings(unit, "RestrictAddressFamilies").at(0));
  ASSERT_EQ(unitSettings(unit, "MemoryDenyWriteExecute"), std::vector<std::string>{"yes"});
  // Without it the manager drops the wipe's progress and its timeout
  // extensions, and a long wipe is killed halfway.
  EXPECT_EQ(unitSettings(unit, "NotifyAccess"), std::vector<std::string>{"main"});

  const auto expectInside = [&](const Trace& trace) {
    for (const std::string& call : trace.calls) {
      EXPECT_TRUE(allowed.count(call)) << call << " is outside the unit's SystemCallFilter=";
    }
    for (const std::string& family : trace.socketFamilies) {
      EXPECT_NE(std::find(families.begin(), families.end(), family), families.end())
          << family << " is outside the unit's RestrictAddressFamilies=";
    }
    EXPECT_EQ(trace.writableExecutableMappings, std::vector<std::string>{});
  };
  int runs = 0;
  const auto scratchForRun = [&] { return tree.scratch("run" + std::to_string(runs++)); };
  const std::string cp = requireProgram("cp", "coreutils");
  testing_support::PrivateSessionBus bus;
  testing_support::SyslogSink syslog;

  for (const char* sample : {"sample-store-86", "sample-store-80", "sample-store-30"}) {
    SCOPED_TRACE(sample);
    const std::string scratch = scratchForRun();
    ProcessOptions options;
    options.environment = isolatedEnvironment(scratch);
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    options.environment["CORVANE_LOG_LEVEL"] = "0";
    // The default data directory, so that corvane.log is written as well.
    makeDirectories(scratch + "/data");
    ASSERT_EQ(runProcess({cp, "-a", STORELIFT_SOURCE_DIR "/examples/" + std::string(sample),
                          scratch + "/data/Corvane"})
                  .exitStatus,
              0);
    testing_support::writePreferences(scratch + "/config", "{\"DebugStorelift\": true}");
    const Trace trace = traceRun({tree.launcher()}, options, scratch);
    EXPECT_EQ(trace.exitStatus, 0);
    EXPECT_EQ(readFile(scratch + "/data/Corvane/data.version"), kCurrentVersion);
    if (std::string(sample) == "sample-store-86") {
      EXPECT_TRUE(trace.socketFamilies.count("AF_UNIX")) << "no notification reached the bus";
    }
    expectInside(trace);
  }

  {
    SCOPED_TRACE("many entries");
    // Enough entries for the removal to share the work among threads.
    const std::string scratch = scratchForRun();
    const std::string store = scratch + "/store";
    for (int client = 0; client < 64; ++client) {
      const std::string directory = store + "/clientdata/com.example.c" + std::to_string(client);
      makeDirectories(directory + "/cache");
      for (int file = 0; file < 16; ++file) {
        writeFile(directory + "/cache/" + std::to_string(file), "x");
      }
    }
    writeFile(store + "/data.version", "30");
    ProcessOptions options;
    options.environment = isolatedEnvironment(scratch);
    const Trace trace = traceRun({tree.launcher(), "-DataDirectory", store}, options, scratch);
    EXPECT_EQ(trace.exitStatus, 0);
    EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
    EXPECT_TRUE(trace.calls.count("clone3") || trace.calls.count("clone")) << "no thread started";
    expectInside(trace);
  }

  {
    SCOPED_TRACE("host failure");
    const std::string scratch = scratchForRun();
    ProcessOptions options;
    options.environment = isolatedEnvironment(scratch);
    options.environment["JRN_SOCKET"] = syslog.path();
    syslog.take();
    const Trace trace = traceRun({tree.launcher(), "-DataDirectory", scratch + "/store", "bad\xff"},
                                 options, scratch);
    EXPECT_EQ(trace.exitStatus, 255);
    EXPECT_FALSE(syslog.take().empty()) << "nothing reached the system log";
    expectInside(trace);
  }
}

}  // namespace
}  // namespace install_test
