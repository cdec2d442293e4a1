#include "logging/StoreliftLog.h"

#include "base/WbPreferences.h"

namespace {
// -1 unread, 0 off, 1 on.
int debugSwitch = -1;
}  // namespace

void StoreliftDebugLogv(const WbString& format, std::span<const WbFormatArg> arguments) {
  if (debugSwitch == -1) {
    debugSwitch = WbUserDefaults::standardUserDefaults().boolForKey("DebugStorelift") ? 1 : 0;
    StoreliftReportOversizedPreferences();
  }
  if (debugSwitch == 0) return;
  if (_KVRLogLevel > 0) return;
  const WbString facility("Storelift");
  if (!_KVRShouldLog(facility)) return;
  _KVRVLog(facility, 0, format, arguments);
}

void StoreliftTurnDebugTracesOn() { debugSwitch = 1; }

void StoreliftReportOversizedPreferences() {
  if (const auto path = KfPreferencesTakeOversizedFile()) {
    STORELIFT_LOG(kLogWarning, kOversizedPreferencesFormat, *path,
                  static_cast<unsigned long>(kKfPreferencesMaximumFileSize));
  }
}

void StoreliftResetDebugSwitch() { debugSwitch = -1; }
