// What a run shows of itself through the real launcher: --status on each
// route, the line a run that changed the store ends with, one route name in
// every report, usage errors that touch nothing, the journal's priority
// prefixes, and the wait for another run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "VersionRows.h"
#include "support/CurrentVersion.h"
#include "support/Unprivileged.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::writeFile;

struct StatusCase {
  const char* name;
  std::optional<std::string> version;  // nothing: no version file
  bool sentinel;
  std::string route;
  int exitStatus;
  // Entries and files, as the status predicts them; the dry run and the
  // run's summary line must say the same.
  std::optional<std::pair<int, int>> toRemove;
  std::string summary;  // what the real run's last line says it did; "" for none
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class StatusAndSummary : public ::testing::TestWithParam<StatusCase> {
 protected:
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
};

// The fixture store holds 12 entries at the top, the version file included;
// a full wipe keeps Contents and corvane.log, a keeping one also the admin
// database, the schema archive and the client data, of which it thins three
// items. No count includes a crash sentinel; files are every item but a
// directory, at any depth.
TEST_P(StatusAndSummary, StatusNamesTheRouteAndTheRunThenSaysWhatItDid) {
  const StatusCase& c = GetParam();
  writeStore(store, c.version);
  if (c.sentinel) writeFile(store + "/storeliftCrashSentinel", "");
  const auto before = snapshot(store);

  const auto status = sandbox.run({"--status", "--json"});
  EXPECT_EQ(status.exitStatus, c.exitStatus) << status.err;
  const auto report = nlohmann::json::parse(status.out);
  EXPECT_EQ(report["dataDirectory"], store);
  EXPECT_EQ(report["route"], c.route);
  EXPECT_EQ(report["crashSentinel"], c.sentinel);
  EXPECT_EQ(report["adminDatabase"]["state"], "sound");
  EXPECT_EQ(report["versionFile"]["exists"], c.version.has_value());
  if (c.toRemove) {
    EXPECT_EQ(report["entriesToRemove"], c.toRemove->first);
    EXPECT_EQ(report["filesToRemove"], c.toRemove->second);
  } else {
    EXPECT_TRUE(report["entriesToRemove"].is_null());
    EXPECT_TRUE(report["filesToRemove"].is_null());
  }
  // The look changed nothing, the log file included.
  EXPECT_EQ(snapshot(store), before);

  const auto text = sandbox.run({"--status"});
  EXPECT_EQ(text.exitStatus, c.exitStatus);
  EXPECT_NE(text.out.find("route: " + c.route + ": "), std::string::npos) << text.out;
  const auto dryRun = sandbox.run({"--dry-run"});
  if (c.toRemove) {
    const std::string counts = "the wipe would remove: " + std::to_string(c.toRemove->first) +
                               " entries, " + std::to_string(c.toRemove->second) + " files\n";
    EXPECT_NE(text.out.find(counts), std::string::npos) << text.out;
  }
  if (!c.summary.empty()) {
    EXPECT_NE(dryRun.out.find(c.summary), std::string::npos) << dryRun.out;
  }

  const auto run = sandbox.run({});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const auto summaries = linesContaining(run.err, "3: Corvane data directory " + store + ": ");
  if (c.summary.empty()) {
    EXPECT_TRUE(summaries.empty()) << run.err;
  } else {
    ASSERT_EQ(summaries.size(), 1u) << run.err;
    EXPECT_NE(summaries[0].find(c.summary), std::string::npos) << summaries[0];
    EXPECT_NE(summaries[0].find(": route " + c.route + ": "), std::string::npos) << summaries[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, StatusAndSummary,
    ::testing::Values(StatusCase{"AtCurrentVersion", kCurrentVersion, false, "nothing", 0,
                                 std::nullopt, ""},
                      StatusCase{"InPlace", "86", false, "in-place", 1, std::nullopt,
                                 "version 86 upgraded in place to " + kCurrentVersion},
                      // The thinning's three items count too.
                      StatusCase{"NoVersionFile",
                                 std::nullopt,
                                 false,
                                 "reset",
                                 1,
                                 {{9, 9}},
                                 "no version file, reset to " + kCurrentVersion +
                                     ", admin database kept (9 entries, 9 files removed)"},
                      StatusCase{"Reset",
                                 "80",
                                 false,
                                 "reset",
                                 1,
                                 {{10, 10}},
                                 "version 80, reset to " + kCurrentVersion +
                                     ", admin database kept (10 entries, 10 files removed)"},
                      StatusCase{"FreshInstall",
                                 "60",
                                 false,
                                 "fresh-install",
                                 1,
                                 {{10, 15}},
                                 "version 60 reinstalled at " + kCurrentVersion +
                                     " (10 entries, 15 files removed)"},
                      StatusCase{"WipeAndRebuild",
                                 "30",
                                 false,
                                 "wipe-and-rebuild",
                                 1,
                                 {{10, 15}},
                                 "version 30 wiped and rebuilt at " + kCurrentVersion +
                                     " (10 entries, 15 files removed)"},
                      StatusCase{"AfterACrash",
                                 kCurrentVersion,
                                 true,
                                 "fresh-install-after-crash",
                                 1,
                                 {{10, 15}},
                                 "an unfinished earlier run found, reinstalled (10 entries, 15 "
                                 "files removed)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A store the run would refuse ends the status with 3, apart from 0 and 1,
// and the run then ends with 1 having changed nothing.
TEST(Status, ADirectoryThatIsNotAStoreIsReportedAsRefused) {
  Sandbox sandbox;
  const std::string documents = sandbox.path("Documents");
  testing_support::makeDirectories(documents);
  writeFile(documents + "/notes.txt", "mine");
  const std::string foreign = sandbox.path("foreign");
  writeStore(foreign, kCurrentVersion);
  testing_support::giveToUnprivilegedUser(foreign);
  for (const std::string& directory : {documents, foreign}) {
    const auto status = sandbox.run({"--status", "--json", "-DataDirectory", directory});
    EXPECT_EQ(status.exitStatus, 3) << status.err;
    const auto report = nlohmann::json::parse(status.out);
    EXPECT_EQ(report["route"], "refused");
    EXPECT_EQ(report["wouldChange"], false);
    EXPECT_EQ(report["exitStatus"], 3);
    EXPECT_EQ(sandbox.run({"--status", "-DataDirectory", directory}).exitStatus, 3);
    const auto before = snapshot(directory);
    EXPECT_EQ(sandbox.run({"-DataDirectory", directory}).exitStatus, 1);
    EXPECT_EQ(snapshot(directory), before);
  }
}

// -WhackNot holding back the fresh install after a crash: the run changes
// nothing and ends with 0, but the store stays where it is, so the status
// says 3.
TEST(Status, AFreshInstallHeldBackAfterACrashIsNotNothingToDo) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, kCurrentVersion);
  writeFile(store + "/storeliftCrashSentinel", "");
  const auto status = sandbox.run({"--status", "--json", "-WhackNot"});
  EXPECT_EQ(status.exitStatus, 3) << status.err;
  const auto report = nlohmann::json::parse(status.out);
  EXPECT_EQ(report["route"], "fresh-install-after-crash");
  EXPECT_NE(report["explanation"].get<std::string>().find("held back by -WhackNot"),
            std::string::npos);
  EXPECT_EQ(sandbox.run({"-WhackNot"}).exitStatus, 0);
  EXPECT_TRUE(pathExists(store + "/storeliftCrashSentinel"));
}

class RouteAgreement : public ::testing::TestWithParam<std::tuple<Row, bool>> {};

// --status and --dry-run read the run's own route decision and name it the
// same way, each in a document of the same format version, and the run's
// summary line names it too; the status's exit tells what the run then
// does: 0, it changes nothing; 1, it changes the store and ends with 0; 3,
// it ends with 1 (58 and 75 having lost cleanup.time).
TEST_P(RouteAgreement, StatusDryRunAndTheRunNameOneRoute) {
  const auto& [row, whackNot] = GetParam();
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, row.stored);
  const std::vector<std::string> options =
      whackNot ? std::vector<std::string>{"-WhackNot"} : std::vector<std::string>{};
  const auto with = [&](std::vector<std::string> words) {
    words.insert(words.end(), options.begin(), options.end());
    return words;
  };
  const auto status = sandbox.run(with({"--status", "--json"}));
  const auto dry = sandbox.run(with({"--dry-run", "--json"}));
  const auto statusReport = nlohmann::json::parse(status.out);
  const auto plan = nlohmann::json::parse(dry.out);
  EXPECT_EQ(statusReport["formatVersion"], 1);
  EXPECT_EQ(plan["formatVersion"], 1);
  const std::string route = statusReport["route"];
  EXPECT_EQ(plan["route"], route);
  EXPECT_EQ(statusReport["exitStatus"], status.exitStatus);

  const std::vector<std::string> ignored{"corvane.log", "cleanup.time"};
  const auto before = snapshot(store);
  const auto run = sandbox.run(options);
  const auto summaries = linesContaining(run.err, "3: Corvane data directory " + store + ": ");
  switch (status.exitStatus) {
    case 0:
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(without(snapshot(store), {"corvane.log"}), without(before, {"corvane.log"}));
      EXPECT_TRUE(summaries.empty()) << run.err;
      break;
    case 1:
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_NE(snapshot(store), before);
      ASSERT_EQ(summaries.size(), 1u) << run.err;
      EXPECT_NE(summaries[0].find(": route " + route + ": "), std::string::npos) << summaries[0];
      break;
    case 3:
      EXPECT_EQ(run.exitStatus, 1) << run.err;
      EXPECT_EQ(without(snapshot(store), ignored), without(before, ignored));
      EXPECT_TRUE(summaries.empty()) << run.err;
      break;
    default:
      ADD_FAILURE() << "status ended with " << status.exitStatus << status.err;
  }
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, RouteAgreement,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "_WhackNot" : "");
                         });

// A mistyped long option must never let the run go on with the default
// store: the run ends with 2 before anything is touched or logged.
TEST(UsageErrors, AnUnknownLongOptionTouchesNothing) {
  Sandbox sandbox;
  writeStore(sandbox.dataDirectory(), "30");
  const auto before = snapshot(sandbox.dataDirectory());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--data-directroy=/tmp/copy"},
        {"--TestWhack"},
        {"--json"},
        {"--wait-timeout", "soon"}}) {
    const auto result = sandbox.run(arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments[0];
    EXPECT_TRUE(result.err.starts_with("storelift: ")) << result.err;
    EXPECT_NE(result.err.find("(see 'storelift --help')\n"), std::string::npos) << result.err;
    EXPECT_EQ(snapshot(sandbox.dataDirectory()), before) << arguments[0];
  }
  // The GNU spelling of the option works, on the store it names.
  const std::string copy = sandbox.path("copy");
  writeStore(copy, "30");
  EXPECT_EQ(sandbox.run({"--data-directory=" + copy}).exitStatus, 0);
  EXPECT_EQ(readFile(copy + "/data.version"), kCurrentVersion);
  // Only the log of the default directory learned of that run.
  EXPECT_EQ(without(snapshot(sandbox.dataDirectory()), {"corvane.log"}),
            without(before, {"corvane.log"}));
}

// As coreutils do: a report that cannot be written says so on standard
// error, and the tool ends with 1, never with the answer the report held.
TEST(UsageErrors, ReportsThatCannotBeWrittenFailAndSaySo) {
  Sandbox sandbox;
  writeStore(sandbox.dataDirectory(), kCurrentVersion);
  for (const char* words : {"--help", "--version", "-V", "--status", "--status --json", "--dry-run",
                            "--dry-run --json"}) {
    const auto result = testing_support::runProcess(
        {"/bin/sh", "-c", std::string("exec \"$0\" ") + words + " >/dev/full", STORELIFT_LAUNCHER},
        sandbox.options);
    EXPECT_EQ(result.exitStatus, 1) << words;
    EXPECT_EQ(result.err, "storelift: write error: No space left on device\n") << words;
  }
}

TEST(UnknownWords, EachIsNamedOnceWithItsValueAndTheRunGoesOn) {
  Sandbox sandbox;
  writeStore(sandbox.dataDirectory(), kCurrentVersion);
  const auto result = sandbox.run({"-Frobnicate", "value", "-Other", "-NSDebugMode=YES"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(
      linesContaining(result.err, "3: ignoring unknown argument -Frobnicate and its value value")
          .size(),
      1u)
      << result.err;
  EXPECT_EQ(linesContaining(result.err, "3: ignoring unknown argument -Other").size(), 1u);
  EXPECT_EQ(linesContaining(result.err, "3: ignoring unknown argument -NSDebugMode=YES").size(),
            1u);
  // The looks log nothing; they tell standard error.
  const auto status = sandbox.run({"--status", "-Frobnicate", "value"});
  EXPECT_EQ(status.exitStatus, 0) << status.err;
  EXPECT_EQ(status.err, "storelift: ignoring unknown argument -Frobnicate and its value value\n");
  EXPECT_EQ(sandbox.run({"--status", "--quiet", "-Frobnicate"}).err, "");
}

// Under systemd, stderr is the journal's stream: each line carries its
// priority so that the journal's filters see the tool's warnings.
TEST(JournalStream, LinesCarryTheirPriorityOnlyOnTheJournalsStream) {
  Sandbox sandbox;
  writeStore(sandbox.dataDirectory(), "86");
  const std::string errPath = sandbox.path("stderr");
  const std::string script =
      "exec 2>\"$1\"; JOURNAL_STREAM=$(stat -c %d:%i \"$1\") exec \"$0\" -Frobnicate";
  const auto result = testing_support::runProcess(
      {"/bin/sh", "-c", script, STORELIFT_LAUNCHER, errPath}, sandbox.options);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string err = readFile(errPath);
  // The warnings: the ignored word and the in-place upgrade's summary.
  EXPECT_EQ(linesContaining(err, "<4>Storelift[").size(), 2u) << err;
  EXPECT_EQ(linesContaining(err, "] 3: ignoring unknown argument -Frobnicate").size(), 1u) << err;
  EXPECT_EQ(linesContaining(err, "] 3: Corvane data directory ").size(), 1u) << err;
  EXPECT_EQ(linesContaining(err, "<7>Storelift[").size(), 2u) << err;  // the level-0 lines
  // corvane.log keeps its own format.
  EXPECT_TRUE(linesContaining(readFile(sandbox.dataDirectory() + "/corvane.log"), "<4>").empty());

  // A stream that is not the one named gets no prefixes.
  Sandbox other;
  writeStore(other.dataDirectory(), "86");
  other.options.environment["JOURNAL_STREAM"] = "1:1";
  const auto plain = other.run({"-Frobnicate"});
  EXPECT_TRUE(linesContaining(plain.err, "<4>").empty()) << plain.err;
  EXPECT_EQ(linesContaining(plain.err, "3: ignoring unknown argument -Frobnicate").size(), 1u);
}

// A run that has waited a second for another one names it; with a bound it
// gives up and changes nothing.
TEST(WaitingForAnotherRun, SaysWhomItWaitsForAndGivesUpAtTheBound) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, "30");
  const int held = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto before = without(snapshot(store), {"corvane.log"});

  const auto bounded = sandbox.run({"--wait-timeout=1.5"});
  EXPECT_EQ(bounded.exitStatus, 1) << bounded.err;
  EXPECT_EQ(
      linesContaining(bounded.err, "3: waiting for storelift (pid " + std::to_string(::getpid()) +
                                       ") to finish with " + store)
          .size(),
      1u)
      << bounded.err;
  EXPECT_EQ(linesContaining(bounded.err, "4: Another storelift run still works on " + store).size(),
            1u)
      << bounded.err;
  EXPECT_EQ(without(snapshot(store), {"corvane.log"}), before);

  // Without a bound the run waits until the holder lets go, then works.
  BackgroundRun unbounded(sandbox, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(unbounded.running());
  ::close(held);
  EXPECT_EQ(unbounded.wait(), 0) << unbounded.standardError();
  EXPECT_EQ(linesContaining(unbounded.standardError(), "3: waiting for storelift (pid ").size(),
            1u);
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

}  // namespace
}  // namespace e2e_test
