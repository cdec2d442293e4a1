#include "host/YSWin32.h"

// The tool runs no code of its own when the system attaches it, and has no
// use for a call at every thread's start and end.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
