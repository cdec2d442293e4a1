#include "datadir/DataDirectoryLock.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/WbFileManager.h"
#include "base/WbStopRequest.h"
#include "base/platform/WbDirectoryLock.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbPermissions.h"

namespace {

// Storelift never renames or removes a data directory, so a name that moves
// to another directory more often than this is being played with.
constexpr int kLockAttempts = 8;

// How often a waiting run asks again, and after how long it says whom it
// waits for.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kQuietWait = std::chrono::seconds(1);

// 0 once the lock is held, ETIMEDOUT when the wait ran out, ECANCELED when a
// stop was requested meanwhile, else the error.
int lockExclusively(const WbDirectoryHandle& directory, const DataDirectoryLock::Waiting& waiting) {
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    const int error = wb::tryLockExclusively(directory);
    if (error == 0) return 0;
    if (error != EWOULDBLOCK) return error;
    if (wb::stopRequested()) return ECANCELED;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waiting.timeout && waited >= *waiting.timeout) return ETIMEDOUT;
    if (!told && waited >= kQuietWait && waiting.onLongWait) {
      waiting.onLongWait(wb::lockHolderOf(directory));
      told = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A competing run may create the directory first; its mkdir or ours, either
// one will do.
bool createPrivateDirectory(WbFileManager& files, const std::string& path) {
  return files.createDirectoryAtPath(WbString(path), true, &WbOwnerOnlyDirectoryAttributes(),
                                     nullptr);
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

long DataDirectoryLock::holderOf(const Store& store) { return wb::lockHolderAtPath(store.root()); }

DataDirectoryLock DataDirectoryLock::acquire(const Store& store, WbFileManager& files,
                                             const Waiting& waiting) {
  const std::string path = absolutePath(store.root().fileSystemRepresentation());
  const WbAccountID nobody{0};
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    std::optional<WbDirectoryHandle> directory = WbDirectoryHandle::openTreeAtPath(WbString(path));
    if (!directory && errno == ENOENT) {
      if (!createPrivateDirectory(files, path)) return {Outcome::Failed, {}, nobody, errno};
      continue;
    }
    if (!directory) return {Outcome::Failed, {}, nobody, errno};
    if (const int error = lockExclusively(*directory, waiting)) {
      const Outcome outcome = error == ETIMEDOUT   ? Outcome::TimedOut
                              : error == ECANCELED ? Outcome::Stopped
                                                   : Outcome::Failed;
      return {outcome, {}, nobody, error};
    }
    const std::optional<wb::DirectoryIdentity> held = wb::identityOf(*directory);
    if (!held) return {Outcome::Failed, {}, nobody, errno};
    // The name may have been given to another directory while we waited.
    if (!wb::pathLeadsTo(WbString(path), *held)) continue;
    // A directory we did not create (another account's mkdir may have won
    // the race for a missing one) is not ours to work on. Accounts are told
    // apart as the run's own owner check tells them, so that this one never
    // refuses what that one accepts.
    if (!WbIsThisAccount(held->owner)) return {Outcome::OwnedByAnotherAccount, {}, held->owner, 0};
    // The handle keeps the path the store was given, for messages.
    return {Outcome::Held, directory->withPath(store.root()), held->owner, 0};
  }
  return {Outcome::Failed, {}, nobody, EAGAIN};
}
