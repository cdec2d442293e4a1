#pragma once

#include "base/WbString.h"

bool testAndCreateCrashSentinel(const WbString& directory);
// YES when no sentinel is left (removed, or none was there); NO with errno
// set when one stays, which the next run would take for a crash.
[[nodiscard]] bool removeCrashSentinel(const WbString& directory);
