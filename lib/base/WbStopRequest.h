#pragma once

#include "base/WbExport.h"

// A request from outside the process (SIGTERM at logout, ^C at a terminal)
// to stop the run at its next safe point. Setting it is async-signal-safe,
// so a signal handler may do it; long work polls it between steps that can
// be abandoned without damage (a removed entry, a rolled-back transaction).
namespace wb {

// Records that the run should stop, and the signal that asked (0: none
// named). The first request wins; later ones change nothing.
WB_EXPORT void requestStop(int signalNumber) noexcept;
// Whether a stop was requested.
WB_EXPORT bool stopRequested() noexcept;
// The signal of the first request, 0 when none was made.
WB_EXPORT int stopSignal() noexcept;
// Forgets the request; for tests that run several steps in one process.
WB_EXPORT void clearStopRequest() noexcept;

}  // namespace wb
