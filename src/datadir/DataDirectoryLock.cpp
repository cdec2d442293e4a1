#include "datadir/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/WbCollections.h"
#include "base/WbFileIO.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "base/WbStopRequest.h"

namespace {

// Storelift never renames or removes a data directory, so a name that moves
// to another directory more often than this is being played with.
constexpr int kLockAttempts = 8;

wb::UniqueFd openDirectory(const std::string& path) {
  return wb::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// How often a waiting run asks again, and after how long it says whom it
// waits for.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kQuietWait = std::chrono::seconds(1);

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

// 0 once the lock is held, ETIMEDOUT when the wait ran out, ECANCELED when a
// stop was requested meanwhile, else the error.
int lockExclusively(int fd, const DataDirectoryLock::Waiting& waiting) {
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (wb::stopRequested()) return ECANCELED;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waiting.timeout && waited >= *waiting.timeout) return ETIMEDOUT;
    if (!told && waited >= kQuietWait && waiting.onLongWait) {
      struct stat directory {};
      waiting.onLongWait(::fstat(fd, &directory) == 0 ? holderOf(directory) : 0);
      told = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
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

long DataDirectoryLock::holderOf(const Store& store) {
  struct stat directory {};
  if (::stat(store.root().fileSystemRepresentation().c_str(), &directory) != 0) return 0;
  return ::holderOf(directory);
}

DataDirectoryLock DataDirectoryLock::acquire(const Store& store, WbFileManager& files,
                                             const Waiting& waiting) {
  const std::string path = absolutePath(store.root().fileSystemRepresentation());
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    wb::UniqueFd fd = openDirectory(path);
    if (!fd && errno == ENOENT) {
      if (!createPrivateDirectory(files, path)) return {Outcome::Failed, {}, 0, errno};
      continue;
    }
    if (!fd) return {Outcome::Failed, {}, 0, errno};
    if (const int error = lockExclusively(fd.get(), waiting)) {
      const Outcome outcome = error == ETIMEDOUT   ? Outcome::TimedOut
                              : error == ECANCELED ? Outcome::Stopped
                                                   : Outcome::Failed;
      return {outcome, {}, 0, error};
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return {Outcome::Failed, {}, 0, errno};
    // The name may have been given to another directory while we waited.
    if (!stillNamedBy(held, path)) continue;
    // A directory we did not create (another account's mkdir may have won
    // the race for a missing one) is not ours to work on.
    if (!ownedByThisAccount(held.st_uid)) {
      return {Outcome::OwnedByAnotherAccount, {}, held.st_uid, 0};
    }
    return {Outcome::Held, WbDirectoryHandle::forOpenTree(std::move(fd), store.root()), held.st_uid,
            0};
  }
  return {Outcome::Failed, {}, 0, EAGAIN};
}
