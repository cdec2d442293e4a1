// The driver's debug traces, switched on by the DebugStorelift preference.
#include <gtest/gtest.h>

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
    const std::string text = line.substr(line.find("] 0: ") + 5);
    if (text == "forcing fresh install" || text == "upgradeFromVersion_75_ToVersion76" ||
        text == "upgradeFromVersion0ToVersionX") {
      traces.push_back(text);
    }
  }
  return traces;
}

struct TraceCase {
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
  writeStore(sandbox.dataDirectory(), "50");
  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(driverTraces(result.err).empty()) << result.err;
}

}  // namespace
}  // namespace e2e_test
