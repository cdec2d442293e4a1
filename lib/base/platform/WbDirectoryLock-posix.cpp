#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "base/WbFileIO.h"
#include "base/platform/WbDirectoryLock.h"

namespace wb {
namespace {

// The pid that holds a flock on the directory, from the kernel's lock table;
// 0 when none is found there.
long holderOf(const struct stat& directory) {
  const std::optional<std::string> table = wb::readRegularFile("/proc/locks");
  if (!table) return 0;
  const std::string inode = ":" + std::to_string(directory.st_ino) + " ";
  std::size_t start = 0;
  while (start < table->size()) {
    std::size_t end = table->find('\n', start);
    if (end == std::string::npos) end = table->size();
    const std::string line = table->substr(start, end - start);
    start = end + 1;
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long ino = 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"
    if (line.find(" FLOCK ") == std::string::npos || line.find(inode) == std::string::npos) {
      continue;
    }
    const auto kind = line.find("WRITE ");
    if (kind == std::string::npos ||
        std::sscanf(line.c_str() + kind, "WRITE %ld %x:%x:%llu", &pid, &major, &minor, &ino) != 4) {
      continue;
    }
    if (ino == directory.st_ino && major == ::major(directory.st_dev) &&
        minor == ::minor(directory.st_dev)) {
      return pid;
    }
  }
  return 0;
}

}  // namespace

int tryLockExclusively(const WbDirectoryHandle& directory) {
  for (;;) {
    if (::flock(directory.descriptor(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    return errno;
  }
}

long lockHolderOf(const WbDirectoryHandle& directory) {
  struct stat info {};
  return ::fstat(directory.descriptor(), &info) == 0 ? holderOf(info) : 0;
}

long lockHolderAtPath(const WbString& path) {
  struct stat info {};
  if (::stat(path.fileSystemRepresentation().c_str(), &info) != 0) return 0;
  return holderOf(info);
}

std::optional<DirectoryIdentity> identityOf(const WbDirectoryHandle& directory) {
  struct stat info {};
  if (::fstat(directory.descriptor(), &info) != 0) return std::nullopt;
  return DirectoryIdentity{WbAccountID(info.st_uid), static_cast<std::uint64_t>(info.st_dev),
                           static_cast<std::uint64_t>(info.st_ino)};
}

bool pathLeadsTo(const WbString& path, const DirectoryIdentity& directory) {
  struct stat named {};
  return ::stat(path.fileSystemRepresentation().c_str(), &named) == 0 &&
         directory.device == named.st_dev && directory.item == named.st_ino;
}

}  // namespace wb
