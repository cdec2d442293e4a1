/*
 * Sends text to the two standard descriptors through the shared writeAll.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/WbFileIO.h"
#include "base/platform/WbStandardStreams.h"

namespace wb {

bool writeToStandardOutput(std::string_view text, std::string* reason) {
  if (writeAll(STDOUT_FILENO, text)) return true;
  // errno is read straight after the failed write, before another call can change it.
  if (reason) *reason = std::strerror(errno);
  return false;
}

bool writeToStandardError(std::string_view text) noexcept { return writeAll(STDERR_FILENO, text); }

}  // namespace wb
