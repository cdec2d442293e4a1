#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "support/TempDir.h"

namespace testing_support {

// A dbus-daemon of the test's own, on a socket in a temporary directory.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The address for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  TempDir directory_;
  std::string address_;
  pid_t pid_ = -1;
};

// dbus-monitor on a bus, limited by a match rule; ready once constructed.
class BusMonitor {
 public:
  BusMonitor(const std::string& address, const std::string& matchRule);
  ~BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  // Everything printed once the text appears, or all that came before the
  // time ran out.
  std::string waitFor(const std::string& text, std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_;
};

}  // namespace testing_support
