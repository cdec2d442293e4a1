// Prints what the splitter makes of this process's own command line, one
// argument a line as hexadecimal UTF-16 units, so that the test that starts
// it with chosen bytes can compare unit for unit, lone surrogates included.
#include <cstdio>

#include "win32/Win32.h"

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) {
    std::fputs("CommandLineToArgvW refused the process's command line\n", stderr);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    for (const char16_t* unit = argv[i]; *unit != u'\0'; ++unit) {
      std::printf("%04x", static_cast<unsigned>(*unit));
    }
    std::putchar('\n');
  }
  LocalFree(argv);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
