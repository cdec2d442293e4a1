#include "upgrade/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbFileIO.h"

bool writeToStandardOutput(std::string_view text) {
  if (wb::writeAll(STDOUT_FILENO, text)) return true;
  const std::string line = std::string("storelift: write error: ") + std::strerror(errno) + "\n";
  (void)wb::writeAll(STDERR_FILENO, line);
  return false;
}
