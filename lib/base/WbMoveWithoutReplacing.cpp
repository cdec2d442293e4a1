#include "base/WbMoveWithoutReplacing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wb {

int moveWithoutReplacing(const char* source, const char* destination) {
  if (::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return moveWithoutReplacingByClaiming(source, destination);
}

int moveWithoutReplacingByClaiming(const char* source, const char* destination) {
  struct stat st {};
  if (::lstat(source, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // A second name, then drop the first; link(2) fails on any existing
    // destination and never follows a link at the source.
    if (::link(source, destination) != 0) return errno;
    if (::unlink(source) != 0) {
      const int error = errno;
      ::unlink(destination);
      return error;
    }
    return 0;
  }
  // An empty placeholder claims the name; rename(2) may replace only an
  // empty directory, so anything put into it meanwhile makes the move fail
  // instead of being lost.
  if (::mkdir(destination, 0700) != 0) return errno;
  if (::rename(source, destination) != 0) {
    const int error = errno;
    ::rmdir(destination);
    return error;
  }
  return 0;
}

}  // namespace wb
