/*
 * Posts distributed notifications and checks what arrives on a session bus, and how long a post
 * takes when no bus will answer. The fixture starts a private bus, points DBUS_SESSION_BUS_ADDRESS
 * at it and lets a monitor watch it, so its tests compare printed signals. The two tests without
 * the fixture set the address to something unusable and time the call instead.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include "base/platform/WbDistributedNotificationCenter.h"
#include "corvane/KVRConflictManager.h"
#include "support/CorvaneFixtures.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace corvane_test {
namespace {

const char* const kMatch = "type='signal',interface='org.corvane.DistributedNotifications'";

class DistributedNotificationTest : public ::testing::Test {
 protected:
  // The order of these members matters: the environment and the monitor both take their address
  // from the bus, so it has to be constructed first, and it is destroyed last.
  PrivateSessionBus bus_;
  ScopedEnvironment environment_{{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}};
  BusMonitor monitor_{bus_.address(), kMatch};
};

TEST_F(DistributedNotificationTest, PostIsASignalWithNameAndObject) {
  const WbString object("storelift");
  WbDistributedNotificationCenter::defaultCenter().postNotificationName(
      "PalimoConflictsChangedNotification", &object, nullptr, 0);
  // The object is the last string in the expected text, so once it has been seen the path, member
  // and name before it are there to compare too.
  const std::string seen = monitor_.waitFor("string \"storelift\"", 10s);
  EXPECT_NE(seen.find("path=/org/corvane/DistributedNotifications; "
                      "interface=org.corvane.DistributedNotifications; member=Posted\n"
                      "   string \"PalimoConflictsChangedNotification\"\n"
                      "   string \"storelift\""),
            std::string::npos)
      << seen;
}

TEST_F(DistributedNotificationTest, ConflictsChangedGoesOutWithoutAnObject) {
  KVRConflictManager::postConflictsChangedDistributedNotification();
  // A post without an object still carries a second argument, an empty string, and the wait is for
  // that.
  const std::string seen = monitor_.waitFor("string \"\"", 10s);
  EXPECT_NE(seen.find("member=Posted\n"
                      "   string \"KVRConflictsChangedNotification\"\n"
                      "   string \"\""),
            std::string::npos)
      << seen;
}

TEST(DistributedNotificationWithoutBusTest, PostReturnsAndStartsNothing) {
  TempDir runtime;
  // A socket path where nothing exists, a request to launch a bus, and no address at all. In the
  // last case sd-bus falls back to a socket in XDG_RUNTIME_DIR, which is why that points at the
  // empty directory.
  const std::optional<std::string> addresses[] = {"unix:path=" + (runtime / "no-bus"),
                                                  "autolaunch:", std::nullopt};
  for (const auto& address : addresses) {
    ScopedEnvironment environment(
        {{"DBUS_SESSION_BUS_ADDRESS", address}, {"XDG_RUNTIME_DIR", runtime.path()}});
    // A generous bound: it catches a post that waits for a bus to appear or
    // starts one, not a slow one.
    const auto start = std::chrono::steady_clock::now();
    WbDistributedNotificationCenter::defaultCenter().postNotificationName("Nobody", nullptr,
                                                                          nullptr, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << address.value_or("(unset)");
  }
  EXPECT_TRUE(listDirectory(runtime.path()).empty());
}

TEST(DistributedNotificationWithoutBusTest, BusThatNeverAnswersDoesNotHoldThePost) {
  TempDir dir;
  const std::string path = dir / "silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zero from the initialiser still ends
  // the path.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Nothing ever accepts here. The kernel completes the connection from the backlog, so the post
  // gets connected and then waits for an authentication reply that does not come.
  ASSERT_EQ(::listen(listener, 4), 0);
  ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path}});
  const auto start = std::chrono::steady_clock::now();
  WbDistributedNotificationCenter::defaultCenter().postNotificationName("Nobody", nullptr, nullptr,
                                                                        0);
  // Authentication would otherwise wait for sd-bus's own timeout of many
  // seconds; the post gives up after a short while.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ::close(listener);
}

}  // namespace
}  // namespace corvane_test
