/*
 * Restores SIGALRM's default, process-ending action before arming the alarm, and cancels it on
 * destruction.
 */
#include "support/Watchdog.h"

#include <signal.h>
#include <unistd.h>

namespace testing_support {

Watchdog::Watchdog(unsigned seconds) {
  ::signal(SIGALRM, SIG_DFL);
  ::alarm(seconds);
}

Watchdog::~Watchdog() { ::alarm(0); }

}  // namespace testing_support
