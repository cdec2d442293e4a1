#include "upgrade/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

wb::UniqueFd openDirectory(const std::string& path) {
  return wb::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool lockDescriptor(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Lexical parent: "/a/b" -> "/a", "/a" -> "/", "/" -> "".
std::string parentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return {};
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool stillNamedBy(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A run that started before the directory existed holds one of its
// ancestors for as long as it works; wait until none does.
void waitForAncestorHolders(const std::string& path) {
  for (std::string ancestor = parentOf(path); !ancestor.empty(); ancestor = parentOf(ancestor)) {
    const wb::UniqueFd fd = openDirectory(ancestor);
    if (fd) lockDescriptor(fd.get(), LOCK_SH);
  }
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

DataDirectoryLock DataDirectoryLock::acquire(const WbString& dataDirectory) {
  const std::string path = absolutePath(dataDirectory.fileSystemRepresentation());
  for (;;) {
    if (wb::UniqueFd fd = openDirectory(path)) {
      if (!lockDescriptor(fd.get(), LOCK_EX)) return {};
      // The name may have been given to another directory while we waited.
      if (!stillNamedBy(fd.get(), path)) continue;
      waitForAncestorHolders(path);
      return DataDirectoryLock(std::move(fd));
    }
    std::string ancestor = parentOf(path);
    wb::UniqueFd fd;
    while (!ancestor.empty() && !(fd = openDirectory(ancestor))) ancestor = parentOf(ancestor);
    if (!fd || !lockDescriptor(fd.get(), LOCK_EX)) return {};
    // Whoever held the ancestor may have created the directory meanwhile;
    // then the directory's own lock is the one that counts.
    if (openDirectory(path)) continue;
    return DataDirectoryLock(std::move(fd));
  }
}
