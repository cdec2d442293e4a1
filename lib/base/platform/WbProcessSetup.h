#pragma once

#include <optional>
#include <string_view>

#include "base/WbExport.h"

namespace wb {

// Arranges the whole process for the tool before it runs anything else.
// POSIX: a log reader that goes away (a closed terminal pipe) costs the run
// its lines, not the run: writes to a closed pipe fail with EPIPE instead of
// killing it. systemd's stop, a logout and ^C (SIGTERM, SIGHUP, SIGINT)
// request a stop at the next safe point (wb::requestStop) rather than end
// the run wherever it happens to be; one that the caller left ignored stays
// ignored. Windows: standard output and error carry the same bytes as on
// every other platform.
WB_EXPORT void prepareProcess();

// The name of the signal a stop request gave (wb::stopSignal), for the
// ones prepareProcess turns into a request; nothing for any other number.
WB_EXPORT std::optional<std::string_view> stopSignalName(int signalNumber);

}  // namespace wb
