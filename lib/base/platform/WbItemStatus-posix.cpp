#include <sys/stat.h>

#include "base/platform/WbItemStatus.h"

namespace wb {

std::optional<ItemStatus> statusOfItemAtPath(const char* path, bool followLinks) {
  struct stat info {};
  if ((followLinks ? ::stat(path, &info) : ::lstat(path, &info)) != 0) return std::nullopt;
  ItemStatus status;
  status.size = info.st_size;
  if (S_ISREG(info.st_mode)) {
    status.kind = ItemStatus::Kind::Regular;
  } else if (S_ISDIR(info.st_mode)) {
    status.kind = ItemStatus::Kind::Directory;
  } else if (S_ISLNK(info.st_mode)) {
    status.kind = ItemStatus::Kind::SymbolicLink;
  }
  return status;
}

}  // namespace wb
