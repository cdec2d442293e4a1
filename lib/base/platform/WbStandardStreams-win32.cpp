/*
 * Writes through the Win32 standard handles, looping until the whole text is out.
 */
#include <windows.h>

#include "base/platform/WbStandardStreams.h"

namespace wb {
namespace {

bool writeAll(HANDLE handle, std::string_view text) noexcept {
  while (!text.empty()) {
    DWORD written = 0;
    // A success that wrote nothing counts as failure, or the loop might never end.
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    // WriteFile may take only part: after 3 of 10 bytes, the next pass offers the other 7.
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool writeToStandardOutput(std::string_view text, std::string* reason) {
  if (writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text)) return true;
  if (reason) *reason = "Windows error " + std::to_string(GetLastError());
  return false;
}

bool writeToStandardError(std::string_view text) noexcept {
  return writeAll(GetStdHandle(STD_ERROR_HANDLE), text);
}

}  // namespace wb
