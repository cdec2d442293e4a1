#include <unistd.h>

#include <csignal>

#include "base/WbFileIO.h"
#include "base/WbStopRequest.h"
#include "host/YSProcessSetup.h"

namespace {

void requestStopOnSignal(int signalNumber) { wb::requestStop(signalNumber); }

// systemd's stop, a logout and ^C end the run at its next safe point rather
// than wherever it happens to be. SA_RESTART: the handler only records the
// request, so the calls it interrupts go on as if nothing had happened
// instead of failing with EINTR halfway through a write. A signal that the
// caller left ignored (nohup's SIGHUP, SIGINT in a shell's background job)
// stays ignored.
void stopAtSafePointsOnSignals() {
  struct sigaction action {};
  action.sa_handler = requestStopOnSignal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction inherited {};
    if (::sigaction(signalNumber, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

void YSPrepareProcess() {
  // A log reader that goes away (a closed terminal pipe) must cost the run
  // its lines, not the run: killed halfway, it would leave its sentinel, and
  // the next run would rebuild the store from scratch. Writes to a closed
  // pipe then fail with EPIPE, which every writer already tolerates.
  ::signal(SIGPIPE, SIG_IGN);
  stopAtSafePointsOnSignals();
}

void YSWriteToStandardError(std::string_view text) noexcept {
  (void)wb::writeAll(STDERR_FILENO, text);
}
