#include "host/YSCommandLine.h"

#include "win32/Win32.h"

char16_t* YSGetCommandLine() { return GetCommandLineW(); }

char16_t** YSCommandLineToArguments(const char16_t* commandLine, int* count) {
  return CommandLineToArgvW(commandLine, count);
}

void YSFreeArguments(char16_t** arguments) { LocalFree(arguments); }
