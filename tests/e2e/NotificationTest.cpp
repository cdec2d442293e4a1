// The conflicts-changed notifications, as another process on the session
// bus sees them: a private dbus-daemon and dbus-monitor started here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using Posted = std::pair<std::string, std::string>;  // (name, object)

// A private bus for the run, with a monitor that records every Posted
// signal on it.
class PrivateBus {
 public:
  // Construct this before the run under test: it puts the private bus's address into the sandbox's
  // environment, which `posted()` later hands to dbus-send as well, so both talk to the bus that
  // the monitor watches.
  explicit PrivateBus(Sandbox& sandbox)
      : sandbox_(sandbox),
        monitor_(bus_.address(), "type='signal',interface='" + kInterface + "'") {
    sandbox.options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  }

  // Every notification posted so far, in order. A marker signal sent after
  // the run tells when the monitor has seen all that came before it.
  std::vector<Posted> posted() {
    // The counter gives each call a marker of its own, so a marker left from an earlier call does
    // not end the wait early.
    const std::string marker = "end-of-run-" + std::to_string(markers_++);
    const auto sent =
        testing_support::runProcess({"/usr/bin/dbus-send", "--session", "--type=signal", kPath,
                                     kInterface + ".Posted", "string:" + marker, "string:"},
                                    sandbox_.options);
    if (sent.exitStatus != 0) throw std::runtime_error("dbus-send failed: " + sent.err);
    const std::string seen = monitor_.waitFor(marker, std::chrono::seconds(20));
    // A missing marker must fail loudly. Returning a short list instead would let the cases that
    // expect no notifications pass without proof.
    if (seen.find(marker) == std::string::npos) {
      throw std::runtime_error("the marker never arrived");
    }
    const std::vector<std::string> lines = testing_support::linesOf(seen);
    std::size_t next = 0;
    // Takes the next line and returns what stands between its first and last quote: `string
    // "storelift"` gives `storelift`. A line without two quotes, or the end of the output, gives
    // an empty string.
    auto stringArgument = [&]() -> std::string {
      if (next == lines.size()) return "";
      const std::string& line = lines[next++];
      const auto first = line.find('"');
      const auto last = line.rfind('"');
      return first == std::string::npos || last == first ? ""
                                                         : line.substr(first + 1, last - first - 1);
    };
    std::vector<Posted> signals;
    while (next < lines.size()) {
      // The increment has already stepped past the signal's header line, so the two calls below
      // read the lines after it. They are separate statements because name and object must be read
      // in that order.
      if (lines[next++].find("member=Posted") == std::string::npos) continue;
      std::string name = stringArgument();
      std::string object = stringArgument();
      if (name.starts_with("end-of-run-")) continue;
      signals.emplace_back(std::move(name), std::move(object));
    }
    return signals;
  }

  // What arrived since the last call.
  std::vector<Posted> postedSinceLastLook() {
    auto all = posted();
    // `posted()` returns the whole history each time, and `consumed_` is how much of it was handed
    // out before. With one signal seen earlier and two now, only the one at index 1 is returned.
    std::vector<Posted> fresh(all.begin() + static_cast<long>(consumed_), all.end());
    consumed_ = all.size();
    return fresh;
  }

 private:
  static inline const std::string kInterface = "org.corvane.DistributedNotifications";
  static inline const std::string kPath = "/org/corvane/DistributedNotifications";
  Sandbox& sandbox_;
  // Must stay declared before `monitor_`, whose initializer needs the address of a bus that
  // already exists.
  testing_support::PrivateSessionBus bus_;
  testing_support::BusMonitor monitor_;
  int markers_ = 0;
  std::size_t consumed_ = 0;
};

const Posted kPalimo{"PalimoConflictsChangedNotification", "storelift"};
const Posted kFramework{"KVRConflictsChangedNotification", ""};

struct NotificationCase {
  const char* label;
  std::optional<std::string> stored;
  std::vector<std::string> arguments;
  std::vector<Posted> expected;
  // Rows that expect success leave this out; only the `-WhackNot` row sets it.
  int exitStatus = 0;
  friend void PrintTo(const NotificationCase& c, std::ostream* out) { *out << c.label; }
};

class Notifications : public ::testing::TestWithParam<NotificationCase> {};

// The comparison is of whole lists, so a repeated, extra or reordered notification fails as surely
// as a missing one, and so does a right name with the wrong object.
TEST_P(Notifications, ArePostedOnceByTheFlowsThatChangeConflicts) {
  const NotificationCase& c = GetParam();
  Sandbox sandbox;
  PrivateBus bus(sandbox);
  writeStore(sandbox.dataDirectory(), c.stored);
  const auto result = sandbox.run(c.arguments);
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
  EXPECT_EQ(bus.postedSinceLastLook(), c.expected);
}

// An empty expected list is a check too: the run must post nothing. Labels become test names, so
// each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Flows, Notifications,
    ::testing::Values(NotificationCase{"ResetWithoutVersion", std::nullopt, {}, {kPalimo}},
                      NotificationCase{"Reset80", "80", {}, {kPalimo}},
                      NotificationCase{"FreshInstall50", "50", {}, {kPalimo}},
                      NotificationCase{"InPlace86", "86", {}, {kFramework}},
                      NotificationCase{"Current88", kCurrentVersion, {}, {}},
                      NotificationCase{"Wipe30", "30", {}, {}},
                      NotificationCase{"NoFileWhackNot", std::nullopt, {"-WhackNot"}, {}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// The store is already at the current version, so without the sentinel this run would post
// nothing, as in the `Current88` case.
TEST(NotificationsAfterACrash, TheFreshInstallPostsOnce) {
  Sandbox sandbox;
  PrivateBus bus(sandbox);
  writeStore(sandbox.dataDirectory(), kCurrentVersion);
  testing_support::writeFile(sandbox.dataDirectory() + "/storeliftCrashSentinel", "");
  EXPECT_EQ(sandbox.run({}).exitStatus, 0);
  EXPECT_EQ(bus.postedSinceLastLook(), std::vector<Posted>{kPalimo});
  // The reset that follows the rebuilt store posts again.
  EXPECT_EQ(sandbox.run({}).exitStatus, 0);
  // Only signals since the previous look count here, so one entry means that the second run posted
  // exactly once itself.
  EXPECT_EQ(bus.postedSinceLastLook(), std::vector<Posted>{kPalimo});
}

}  // namespace
}  // namespace e2e_test
