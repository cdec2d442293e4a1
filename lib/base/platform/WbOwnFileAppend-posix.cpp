#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/WbFileIO.h"
#include "base/platform/WbOwnFileAppend.h"

namespace wb {

// O_NONBLOCK keeps a FIFO or device from blocking the open, and O_NOCTTY
// keeps a terminal from becoming ours; O_NONBLOCK does nothing to appends to
// a regular file, so it stays set.
std::optional<OwnAppendFile> OwnAppendFile::open(const std::string& directory, const char* name) {
  UniqueFd dirFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return std::nullopt;
  struct stat info {};
  if (::fstat(dirFd.get(), &info) != 0 || info.st_uid != ::geteuid()) return std::nullopt;
  UniqueFd fileFd(::openat(
      dirFd.get(), name,
      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fileFd) return std::nullopt;
  if (::fstat(fileFd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return std::nullopt;
  return OwnAppendFile(std::move(fileFd));
}

bool OwnAppendFile::append(std::string_view bytes) { return writeAll(file_.get(), bytes); }

}  // namespace wb
