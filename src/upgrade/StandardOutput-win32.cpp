#include <windows.h>

#include <string>

#include "upgrade/StandardOutput.h"

namespace {
bool writeAll(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}
}  // namespace

bool writeToStandardOutput(std::string_view text) {
  if (writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text)) return true;
  // The code, not the system's text for it: that is in the user's language
  // and the console's code page.
  const std::string line =
      "storelift: write error: Windows error " + std::to_string(GetLastError()) + "\n";
  (void)writeAll(GetStdHandle(STD_ERROR_HANDLE), line);
  return false;
}
