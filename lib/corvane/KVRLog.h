#pragma once

#include <array>
#include <span>

#include "base/WbFormatArg.h"
#include "base/WbString.h"
#include "corvane/KVRExport.h"

// Current log threshold: a message of level L is written when this is <= L.
// Set from CORVANE_LOG_LEVEL by KVRInitializeLogging (3 when unset or not a
// number).
KVR_EXPORT extern int _KVRLogLevel;

KVR_EXPORT void KVRInitializeLogging(int enable);
// True unless the facility is named in the comma-separated CORVANE_LOG_QUIET.
KVR_EXPORT bool _KVRShouldLog(const WbString& facility);
// Writes "<facility>[<pid>] <level>: <message>" to standard error and, with
// an ISO 8601 UTC timestamp in front, to corvane.log in the default data
// directory when it exists and belongs to the effective user. The text of
// the arguments is escaped for display (wb::displayEscaped); the format's
// own text is written as it is.
KVR_EXPORT void _KVRVLog(const WbString& facility, int level, const WbString& format,
                         std::span<const WbFormatArg> arguments);

template <typename... Args>
void _KVRLog(const WbString& facility, int level, const WbString& format, const Args&... args) {
  const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
  _KVRVLog(facility, level, format, list);
}
