#include "datadir/SafePoint.h"

#include "base/WbStopRequest.h"

RunStopped::RunStopped(bool storeChanged)
    : WbException(
          WbString("StoreliftRunStopped"),
          WbString::stringWithFormat("stopped by signal %ld", static_cast<long>(wb::stopSignal()))),
      storeChanged_(storeChanged) {}

void stopAtSafePoint(bool storeChanged) {
  if (wb::stopRequested()) throw RunStopped(storeChanged);
}
