#pragma once

#include "corvane/KVRLog.h"

// The framework's log levels that the tool writes at.
enum StoreliftLogLevel : int { kLogTrace = 0, kLogWarning = 3, kLogError = 4 };

// A direct message: the threshold is tested before any argument is
// evaluated, so a message that does not pass costs nothing.
#define STORELIFT_LOG_FACILITY(facility, level, ...) \
  do {                                               \
    if (_KVRLogLevel <= (level)) {                   \
      _KVRLog((facility), (level), __VA_ARGS__);     \
    }                                                \
  } while (0)

#define STORELIFT_LOG(level, ...) STORELIFT_LOG_FACILITY(WbString("Storelift"), level, __VA_ARGS__)
// The one line that the tool writes under "storelift" in lower case, as the
// sync server's log readers know it: the corrupted-database notice of the
// reset.
#define STORELIFT_LOG_LOWER_CASE(level, ...) \
  STORELIFT_LOG_FACILITY(WbString("storelift"), level, __VA_ARGS__)

// Debug trace at level 0 under "Storelift", written only when the user
// default DebugStorelift is on (read once, at the first trace) and the
// framework's threshold is 0.
void StoreliftDebugLogv(const WbString& format, std::span<const WbFormatArg> arguments);

template <typename... Args>
void StoreliftDebugLog(const WbString& format, const Args&... args) {
  const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
  StoreliftDebugLogv(format, list);
}

// --verbose: the traces are on for the run, whatever the user default says,
// which is then never read.
void StoreliftTurnDebugTracesOn();

// Tells, at the warning level, of a preferences file passed over for its
// size, once per process; nothing when there is none.
void StoreliftReportOversizedPreferences();
// Its text, with the path and the bound.
inline constexpr char kOversizedPreferencesFormat[] =
    "ignoring the preferences in %@: the file is larger than %lu bytes";

// Test hook: forget the debug switch so the next trace reads it again.
void StoreliftResetDebugSwitch();
