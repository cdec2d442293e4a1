#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/platform/WbRemovalCensus.h"

namespace {

// The removal deletes only through unlinkEntryAt; here that call answers as
// unlinkat would, from a look at the entry, and leaves the entry in place.
class PretendingFileManager final : public WbFileManager {
 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override {
    struct stat seen {};
    if (::fstatat(directoryFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(seen.st_mode) != isDirectory) return isDirectory ? ENOTDIR : EISDIR;
    return 0;
  }
};

}  // namespace

namespace wb {

void countRemovalAtPath(const WbString& path, WbFileManagerHandler& handler) {
  PretendingFileManager pretending;
  (void)pretending.removeFileAtPath(path, &handler);
}

}  // namespace wb
