#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host/YSProcessSetup.h"

void YSPrepareProcess() {
  // The tool's output is the same bytes on every platform (a script reads
  // --status --json alike everywhere): no "\r" before each "\n", and no ^Z
  // taken for the end of anything.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

void YSWriteToStandardError(std::string_view text) noexcept {
  DWORD written = 0;
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                  &written, nullptr);
}
