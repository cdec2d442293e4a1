#pragma once

#include "base/WbString.h"

bool testAndCreateCrashSentinel(const WbString& directory);
void removeCrashSentinel(const WbString& directory);
