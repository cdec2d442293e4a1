#pragma once

#include "base/WbException.h"

// A stop requested from outside the run (wb::requestStop, set by the host's
// signal handlers) takes effect only at a safe point: where everything done
// so far leaves the store for the next run to take the same route again.
// The work in between is each step's own: one removal, one transaction.

// Raised at a safe point once a stop was requested.
class RunStopped : public WbException {
 public:
  // storeChanged: whether the work that was stopped had changed anything yet.
  explicit RunStopped(bool storeChanged = true);
  [[nodiscard]] bool storeChanged() const { return storeChanged_; }

 private:
  bool storeChanged_;
};

// Raises RunStopped when a stop was requested; otherwise does nothing.
void stopAtSafePoint(bool storeChanged = true);
