#include "base/WbMoveWithoutReplacing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wb {

int moveWithoutReplacing(const char* source, const char* destination) {
  return moveWithoutReplacingAt(AT_FDCWD, source, destination);
}

int moveWithoutReplacingAt(int directoryFd, const char* source, const char* destination) {
  if (::renameat2(directoryFd, source, directoryFd, destination, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return moveWithoutReplacingByClaimingAt(directoryFd, source, destination);
}

int moveWithoutReplacingByClaimingAt(int directoryFd, const char* source, const char* destination) {
  struct stat st {};
  if (::fstatat(directoryFd, source, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // A second name, then drop the first; link(2) fails on any existing
    // destination and never follows a link at the source.
    if (::linkat(directoryFd, source, directoryFd, destination, 0) != 0) return errno;
    if (::unlinkat(directoryFd, source, 0) != 0) {
      const int error = errno;
      ::unlinkat(directoryFd, destination, 0);
      return error;
    }
    return 0;
  }
  // An empty placeholder claims the name; rename(2) may replace only an
  // empty directory, so anything put into it meanwhile makes the move fail
  // instead of being lost.
  if (::mkdirat(directoryFd, destination, 0700) != 0) return errno;
  if (::renameat(directoryFd, source, directoryFd, destination) != 0) {
    const int error = errno;
    ::unlinkat(directoryFd, destination, AT_REMOVEDIR);
    return error;
  }
  return 0;
}

}  // namespace wb
