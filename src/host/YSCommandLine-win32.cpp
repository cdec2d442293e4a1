#include "host/YSCommandLine.h"

#include "host/YSWin32.h"

// The characters are only ever read through these pointers, and the system
// wrote them, not this program: seeing its 16-bit wchar_t units as char16_t
// is the one conversion, and it copies nothing (the strings made from the
// arguments refer to the system's block).
static_assert(sizeof(wchar_t) == sizeof(char16_t));

char16_t* YSGetCommandLine() { return reinterpret_cast<char16_t*>(GetCommandLineW()); }

char16_t** YSCommandLineToArguments(const char16_t* commandLine, int* count) {
  return reinterpret_cast<char16_t**>(
      CommandLineToArgvW(reinterpret_cast<const wchar_t*>(commandLine), count));
}

void YSFreeArguments(char16_t** arguments) { LocalFree(arguments); }
