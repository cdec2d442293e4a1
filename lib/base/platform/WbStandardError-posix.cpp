/*
 * Answers questions about the standard error descriptor by asking the system afresh on each call.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/platform/WbStandardError.h"

namespace wb {

bool standardErrorIsATerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t standardErrorColumns() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool standardErrorIsStream(std::uint64_t device, std::uint64_t inode) {
  struct stat info {};
  // An inode number is unique only within its device, so both must match.
  return ::fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace wb
