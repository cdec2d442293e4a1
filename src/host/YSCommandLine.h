#pragma once

// The process's command line and its split by the system's rules
// (GetCommandLineW, CommandLineToArgvW, LocalFree). Wide text is char16_t
// on every platform: on Windows the API's wchar_t is the same 16-bit UTF-16
// unit, and only these functions see it as wchar_t.

// Lives as long as the process; nullptr with the last error set.
char16_t* YSGetCommandLine();
// One block to be released with YSFreeArguments; nullptr with the last
// error set.
char16_t** YSCommandLineToArguments(const char16_t* commandLine, int* count);
void YSFreeArguments(char16_t** arguments);
