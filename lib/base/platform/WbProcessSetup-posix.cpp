#include <csignal>

#include "base/WbStopRequest.h"
#include "base/platform/WbProcessSetup.h"

namespace wb {
namespace {

void requestStopOnSignal(int signalNumber) { requestStop(signalNumber); }

// SA_RESTART: the handler only records the request, so the calls it
// interrupts go on as if nothing had happened instead of failing with EINTR
// halfway through a write. A signal that the caller left ignored (nohup's
// SIGHUP, SIGINT in a shell's background job) stays ignored.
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

void prepareProcess() {
  // Killed halfway by a closed pipe, a run would leave its sentinel, and the
  // next run would rebuild the store from scratch; every writer already
  // tolerates EPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  stopAtSafePointsOnSignals();
}

std::optional<std::string_view> stopSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return std::nullopt;
  }
}

}  // namespace wb
