/*
 * Takes the id from GetCurrentProcessId and returns it as long.
 */
#include <windows.h>

#include "base/platform/WbProcessID.h"

long wb::processID() { return static_cast<long>(GetCurrentProcessId()); }
