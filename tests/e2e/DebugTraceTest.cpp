// The driver's debug traces, switched on by the DebugStorelift preference or
// by --verbose, and what --quiet leaves of the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

// The traces of the driver's own steps, in the order written.
std::vector<std::string> driverTraces(const std::string& standardError) {
  std::vector<std::string> traces;
  for (const std::string& line : linesContaining(standardError, "] 0: ")) {
    // Skips the five characters of the marker, so "storelift[7] 0: forcing fresh install" becomes
    // "forcing fresh install". The find succeeds because the loop sees just lines that contain the
    // marker.
    const std::string text = line.substr(line.find("] 0: ") + 5);
    // Whole texts are compared, so other level-0 lines may come and go without breaking the tests.
    if (text == "forcing fresh install" || text == "upgradeFromVersion_75_ToVersion76" ||
        text == "upgradeFromVersion0ToVersionX") {
      traces.push_back(text);
    }
  }
  return traces;
}

struct TraceCase {
  // Also the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::string stored;
  std::vector<std::string> arguments;
  std::vector<std::string> traces;
  friend void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.label; }
};

class DebugTraces : public ::testing::TestWithParam<TraceCase> {};

TEST_P(DebugTraces, FollowTheStepsTheRunTakes) {
  const TraceCase& c = GetParam();
  Sandbox sandbox;
  testing_support::writePreferences(sandbox.path("config"), R"({"DebugStorelift": true})");
  writeStore(sandbox.dataDirectory(), c.stored);
  const auto result = sandbox.run(c.arguments);
  // The order of the traces counts. The exit status is not checked, as a held-back run may fail,
  // for example from version 50.
  EXPECT_EQ(driverTraces(result.err), c.traces) << result.err;

  // Without the preference, or above threshold 0, not one of them.
  Sandbox quiet;
  writeStore(quiet.dataDirectory(), c.stored);
  EXPECT_TRUE(driverTraces(quiet.run(c.arguments).err).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DebugTraces,
    ::testing::Values(
        TraceCase{
            "FreshInstall", "50", {}, {"forcing fresh install", "upgradeFromVersion0ToVersionX"}},
        TraceCase{"FreshInstallHeldBack", "50", {"-WhackNot"}, {"forcing fresh install"}},
        TraceCase{"From58",
                  "58",
                  {},
                  {"upgradeFromVersion_75_ToVersion76", "upgradeFromVersion0ToVersionX"}},
        TraceCase{"From58HeldBack", "58", {"-WhackNot"}, {"upgradeFromVersion_75_ToVersion76"}},
        TraceCase{"ResetHeldBack", "80", {"-WhackNot"}, {}},
        TraceCase{"Wipe", "20", {}, {"upgradeFromVersion0ToVersionX"}},
        TraceCase{"Current", kCurrentVersion, {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DebugTraceThreshold, AboveZeroSilencesThem) {
  Sandbox sandbox;
  testing_support::writePreferences(sandbox.path("config"), R"({"DebugStorelift": true})");
  sandbox.options.environment["CORVANE_LOG_LEVEL"] = "1";
  // The FreshInstall case above expects two traces for version 50, so an empty result here comes
  // from the threshold and not from a run with nothing to trace.
  writeStore(sandbox.dataDirectory(), "50");
  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(driverTraces(result.err).empty()) << result.err;
}

// --verbose needs neither the preference nor the environment's threshold;
// --quiet leaves only the errors whatever both say; the last of the two
// decides.
TEST(CommandLineVerbosity, VerboseShowsTheTracesAndQuietOnlyTheErrors) {
  Sandbox verbose;
  verbose.options.environment["CORVANE_LOG_LEVEL"] = "5";
  writeStore(verbose.dataDirectory(), "50");
  const auto shown = verbose.run({"--quiet", "--verbose"});
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_EQ(driverTraces(shown.err),
            (std::vector<std::string>{"forcing fresh install", "upgradeFromVersion0ToVersionX"}))
      << shown.err;
  EXPECT_FALSE(linesContaining(shown.err, "] 3: ").empty()) << shown.err;

  Sandbox quiet;
  testing_support::writePreferences(quiet.path("config"), R"({"DebugStorelift": true})");
  quiet.options.environment["CORVANE_LOG_LEVEL"] = "0";
  writeStore(quiet.dataDirectory(), "20");
  const auto wiped = quiet.run({"--verbose", "--quiet", "-Frobnicate"});
  EXPECT_EQ(wiped.exitStatus, 0) << wiped.err;
  EXPECT_EQ(wiped.err, "");
  // An error still shows.
  const std::string notAStore = quiet.path("Documents");
  testing_support::makeDirectories(notAStore);
  testing_support::writeFile(notAStore + "/notes.txt", "mine");
  const auto refused = quiet.run({"--quiet", "-DataDirectory", notAStore});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(linesContaining(refused.err, "] 4: ").size(), 1u) << refused.err;
  EXPECT_EQ(linesContaining(refused.err, "] 0: ").size(), 0u) << refused.err;
}

// A preferences file past its bound is not read, only told of, once; one
// at the bound is read. Neither costs more than the bound to read, however
// large the file: a sparse one of 3 GB is read under a 512 MiB address space.
TEST(OversizedPreferences, AreIgnoredWithOneWarning) {
  constexpr std::size_t kBound = std::size_t{1} << 20;
  const auto preferencesOf = [](std::size_t size) {
    std::string json = R"({"DebugStorelift": true})";
    json.append(size - json.size(), ' ');
    return json;
  };
  Sandbox atBound;
  testing_support::writePreferences(atBound.path("config"), preferencesOf(kBound));
  writeStore(atBound.dataDirectory(), "50");
  const auto read = atBound.run({});
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  EXPECT_FALSE(driverTraces(read.err).empty()) << read.err;
  EXPECT_TRUE(linesContaining(read.err, "ignoring the preferences").empty());

  Sandbox pastBound;
  testing_support::writePreferences(pastBound.path("config"), preferencesOf(kBound + 1));
  writeStore(pastBound.dataDirectory(), "50");
  const auto ignored = pastBound.run({});
  EXPECT_EQ(ignored.exitStatus, 0) << ignored.err;
  EXPECT_TRUE(driverTraces(ignored.err).empty()) << ignored.err;
  const std::string warning = "] 3: ignoring the preferences in " + pastBound.path("config") +
                              "/storelift/preferences.json: the file is larger than 1048576 bytes";
  EXPECT_EQ(linesContaining(ignored.err, warning).size(), 1u) << ignored.err;

  Sandbox huge;
  const std::string path = huge.path("config") + "/storelift/preferences.json";
  testing_support::writePreferences(huge.path("config"), R"({"DebugStorelift": true})");
  ASSERT_EQ(::truncate(path.c_str(), 3L << 30), 0);
  writeStore(huge.dataDirectory(), kCurrentVersion);
#if !defined(__SANITIZE_ADDRESS__)
  const auto result = testing_support::runProcess(
      {"/bin/sh", "-c", "ulimit -v 524288 && exec \"$0\"", STORELIFT_LAUNCHER}, huge.options);
#else
  // The sanitizer reserves far more address space than any bound allows.
  const auto result = huge.run({});
#endif
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(linesContaining(result.err, "ignoring the preferences in").size(), 1u) << result.err;
}

}  // namespace
}  // namespace e2e_test
