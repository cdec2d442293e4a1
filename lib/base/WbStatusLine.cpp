#include "base/WbStatusLine.h"

#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "base/WbFileIO.h"

namespace {

std::mutex lineMutex;
// Bytes of the status line now on the screen; 0 when none is shown.
std::size_t shownLength = 0;

// Spaces over what is shown, so that no terminal control sequence is needed.
std::string blanking() {
  std::string text = "\r";
  text.append(shownLength, ' ');
  text += '\r';
  return text;
}

}  // namespace

namespace wb {

void showStatusLine(std::string_view text) noexcept {
  try {
    std::lock_guard lock(lineMutex);
    std::string line = "\r";
    line += text;
    if (shownLength > text.size()) line.append(shownLength - text.size(), ' ');
    // A line without a single byte would read as "nothing shown".
    if (wb::writeAll(STDERR_FILENO, line)) shownLength = text.empty() ? 1 : text.size();
  } catch (...) {
    // Out of memory for a status line: it is left as it was.
  }
}

void clearStatusLine() noexcept {
  try {
    std::lock_guard lock(lineMutex);
    if (shownLength == 0) return;
    (void)wb::writeAll(STDERR_FILENO, blanking());
    shownLength = 0;
  } catch (...) {
  }
}

void writeStandardError(std::string_view text) noexcept {
  try {
    std::lock_guard lock(lineMutex);
    if (shownLength != 0) {
      (void)wb::writeAll(STDERR_FILENO, blanking() + std::string(text));
      shownLength = 0;
      return;
    }
  } catch (...) {
  }
  (void)wb::writeAll(STDERR_FILENO, text);
}

}  // namespace wb
