// Text from the store and its path reaches a person's terminal and the log
// only escaped: a name cannot end a line, forge another one, or send the
// terminal a control sequence. The JSON documents keep the exact bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"

namespace e2e_test {
namespace {

using testing_support::linesOf;
using testing_support::readFile;
using testing_support::writeFile;

const std::string kForgingName = "x\nStorelift[1] 3: forged";
const std::string kEscapeName = "y\x1b[31mred";

class DisplayEscaping : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store's own path holds a line feed and a terminal sequence too.
    const std::string dataHome = sandbox.path("data\x1b]0;owned\x07\nStorelift[1] 3: home");
    sandbox.options.environment["XDG_DATA_HOME"] = dataHome;
    store = dataHome + "/Corvane";
    writeStore(store, "30");
    writeFile(store + "/" + kForgingName, "");
    writeFile(store + "/" + kEscapeName, "");
  }

  // Every line is one the tool wrote, and nothing reaches the terminal raw.
  static void expectNothingForged(const std::string& text, const std::string& where) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << where << ":\n" << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << where;
    for (const std::string& line : linesOf(text)) {
      EXPECT_FALSE(line.starts_with("Storelift[1] ")) << where << ": " << line;
    }
  }

  static void expectNamesShownEscaped(const std::string& text, const std::string& where) {
    EXPECT_NE(text.find("/x\\nStorelift[1] 3: forged"), std::string::npos) << where << text;
    EXPECT_NE(text.find("/y\\x1b[31mred"), std::string::npos) << where << text;
    EXPECT_NE(text.find("data\\x1b]0;owned\\a\\nStorelift[1] 3: home/Corvane"), std::string::npos)
        << where << text;
  }

  Sandbox sandbox;
  std::string store;
};

TEST_F(DisplayEscaping, StatusAndDryRunShowNamesEscapedAndTheirJsonExactly) {
  const auto status = sandbox.run({"--status"});
  EXPECT_EQ(status.exitStatus, 1) << status.err;
  expectNothingForged(status.out, "--status");
  EXPECT_NE(status.out.find("data directory: " + sandbox.root() +
                            "/data\\x1b]0;owned\\a\\nStorelift[1] 3: home/Corvane\n"),
            std::string::npos)
      << status.out;

  const auto dryRun = sandbox.run({"--dry-run"});
  EXPECT_EQ(dryRun.exitStatus, 0) << dryRun.err;
  expectNothingForged(dryRun.out, "--dry-run");
  expectNamesShownEscaped(dryRun.out, "--dry-run");
  for (const std::string& line : linesOf(dryRun.out)) {
    EXPECT_FALSE(line.starts_with("Storelift[1] 3: forged")) << line;
  }

  const auto statusJson = nlohmann::json::parse(sandbox.run({"--status", "--json"}).out);
  EXPECT_EQ(statusJson["dataDirectory"], store);
  const auto dryRunJson = nlohmann::json::parse(sandbox.run({"--dry-run", "--json"}).out);
  std::vector<std::string> removed;
  for (const auto& action : dryRunJson["actions"]) {
    if (action["action"] == "remove") removed.push_back(action["path"]);
  }
  EXPECT_NE(std::find(removed.begin(), removed.end(), store + "/" + kForgingName), removed.end());
  EXPECT_NE(std::find(removed.begin(), removed.end(), store + "/" + kEscapeName), removed.end());
}

TEST_F(DisplayEscaping, TheRunsLinesOnStandardErrorAndInItsLogAreEscaped) {
  const std::size_t earlier = readFile(store + "/corvane.log").size();
  const auto result = sandbox.run({"--verbose"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  expectNothingForged(result.err, "standard error");
  expectNamesShownEscaped(result.err, "standard error");
  const std::string log = readFile(store + "/corvane.log").substr(earlier);
  expectNothingForged(log, "corvane.log");
  expectNamesShownEscaped(log, "corvane.log");
  for (const std::string& line : linesOf(log)) {
    EXPECT_TRUE(line.starts_with("20")) << "a line without its timestamp: " << line;
  }
}

// The host's report to the system log (here its mirror on standard error)
// escapes the words it quotes as well.
TEST_F(DisplayEscaping, TheHostsReportQuotesAnArgumentEscaped) {
  sandbox.options.environment["JRN_SOCKET"] = sandbox.path("no-system-log");
  const auto result = sandbox.run({"-DataDirectory", "/tmp/\xff\x1b[2J"});
  EXPECT_EQ(result.exitStatus, 255) << result.err;
  expectNothingForged(result.err, "host report");
  EXPECT_NE(result.err.find("could not instantiate UTF-8 for /tmp/\\xff\\x1b[2J"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace e2e_test
