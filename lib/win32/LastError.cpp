/*
 * Each thread reads back its own last stored code, ERROR_SUCCESS at first.
 */
#include "win32/Win32.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }
