#pragma once

namespace testing_support {

// While it lives, a SIGALRM ends this process once the given seconds have
// passed: a call that must return at once but blocks fails its test instead
// of hanging the suite. It bounds a hang; it measures nothing.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace testing_support
