#include "datadir/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/WbCollections.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"

namespace {

// Storelift never renames or removes a data directory, so a name that moves
// to another directory more often than this is being played with.
constexpr int kLockAttempts = 8;

wb::UniqueFd openDirectory(const std::string& path) {
  return wb::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int lockExclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A competing run may create the directory first; its mkdir or ours, either
// one will do.
bool createPrivateDirectory(WbFileManager& files, const std::string& path) {
  static const WbDictionary privateDirectoryAttributes = [] {
    WbDictionary attributes;
    attributes.setObjectForKey(WbNumber::numberWithInteger(0700), WbFilePosixPermissions);
    return attributes;
  }();
  return files.createDirectoryAtPath(WbString(path), true, &privateDirectoryAttributes, nullptr);
}

bool stillNamedBy(const struct stat& held, const std::string& path) {
  struct stat named {};
  return ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The owner check of the run itself tells accounts apart by name (two uids
// may share one); this one must not refuse what that one accepts.
bool ownedByThisAccount(uid_t owner) {
  return owner == ::geteuid() || WbAccountNameForUID(owner).isEqualToString(WbUserName());
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

DataDirectoryLock DataDirectoryLock::acquire(const Store& store, WbFileManager& files) {
  const std::string path = absolutePath(store.root().fileSystemRepresentation());
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    wb::UniqueFd fd = openDirectory(path);
    if (!fd && errno == ENOENT) {
      if (!createPrivateDirectory(files, path)) return {Outcome::Failed, {}, 0, errno};
      continue;
    }
    if (!fd) return {Outcome::Failed, {}, 0, errno};
    if (const int error = lockExclusively(fd.get())) return {Outcome::Failed, {}, 0, error};
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return {Outcome::Failed, {}, 0, errno};
    // The name may have been given to another directory while we waited.
    if (!stillNamedBy(held, path)) continue;
    // A directory we did not create (another account's mkdir may have won
    // the race for a missing one) is not ours to work on.
    if (!ownedByThisAccount(held.st_uid)) {
      return {Outcome::OwnedByAnotherAccount, {}, held.st_uid, 0};
    }
    return {Outcome::Held, std::move(fd), held.st_uid, 0};
  }
  return {Outcome::Failed, {}, 0, EAGAIN};
}
