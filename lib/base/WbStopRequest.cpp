#include "base/WbStopRequest.h"

#include <atomic>

namespace {
// Lock-free, so that a signal handler may store into it.
std::atomic<int> requestedBy{-1};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

namespace wb {

void requestStop(int signalNumber) noexcept {
  int none = -1;
  requestedBy.compare_exchange_strong(none, signalNumber < 0 ? 0 : signalNumber);
}

bool stopRequested() noexcept { return requestedBy.load(std::memory_order_relaxed) >= 0; }

int stopSignal() noexcept {
  const int signalNumber = requestedBy.load(std::memory_order_relaxed);
  return signalNumber < 0 ? 0 : signalNumber;
}

void clearStopRequest() noexcept { requestedBy.store(-1); }

}  // namespace wb
