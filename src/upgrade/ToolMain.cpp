#include "upgrade/ToolMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "corvane/KVRLog.h"
#include "corvane/KVRPaths.h"
#include "datadir/DataDirectoryWipe.h"
#include "logging/StoreliftLog.h"
#include "upgrade/CrashSentinel.h"
#include "upgrade/DataDirectoryLock.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/SchemaDispatch.h"
#include "upgrade/StoreliftGlobals.h"
#include "upgrade/ToolOptions.h"
#include "upgrade/ToolUsage.h"
#include "upgrade/VersionFile.h"

namespace {

// The sentinel must go at the end of every run that made it: one left behind
// sends the next run down the crash path, which wipes the store.
int withSentinelRemoved(int result) {
  if (removeCrashSentinel(DataDirectory)) return result;
  const std::string errorText = std::strerror(errno);
  STORELIFT_LOG(4,
                "Can't remove the crash sentinel in %@ (%s); the next run will take this run "
                "for a crashed one",
                DataDirectory, errorText.c_str());
  return 1;
}

// A wipe that could not list the data directory lets the run go on, but the
// store's old contents are still there.
void raiseIfLeftUnwiped() {
  if (DataDirectoryLeftUnwiped) {
    WbException::raise(WbDestinationInvalidException,
                       "%@ could not be listed, so its old contents were not wiped", DataDirectory);
  }
}

int runFreshInstallAfterCrash() {
  STORELIFT_LOG(3, "Forcing fresh installation since last run of storelift failed!");
  try {
    // Under -WhackNot nothing was done, and the sentinel stays for the next
    // run to find.
    if (forceFreshInstall() == -1) return 0;
    raiseIfLeftUnwiped();
  } catch (const WbException& exception) {
    STORELIFT_LOG(4, "Unable to reset corvane data directory because %@!", exception);
    return 1;
  }
  return withSentinelRemoved(0);
}

int runTestWipe() {
  try {
    whackDataDirectory(true);
    raiseIfLeftUnwiped();
  } catch (const WbException& exception) {
    STORELIFT_LOG(4, "Unable to reset corvane data directory because %@!", exception);
    return 1;
  }
  return 0;
}

// Exit 0 must mean the store holds the current version: a failed write
// would send the next run down the same route again.
int recordCurrentVersion(const WbString& versionPath) {
  if (WbString::stringWithFormat("%ld", CurrentSchemaVersion).writeToFile(versionPath, true)) {
    return 0;
  }
  const std::string errorText = std::strerror(errno);
  STORELIFT_LOG(4, "Can't record schema version %ld in %@: %s", CurrentSchemaVersion, versionPath,
                errorText.c_str());
  return 1;
}

// A store that belongs to someone else is never changed. When the data
// directory is a link, the directory it leads to is the store, so its owner
// is asked too: a link of one's own must not open another account's store.
// Accounts are told apart by name; an item of our own uid has our name by
// definition, so only another uid needs the two names looked up (two uids
// may share one name).
bool ownedByAnotherAccount(WbFileManager& fileManager) {
  const uid_t self = ::geteuid();
  for (const WbString& path : {DataDirectory, DataDirectory.stringByAppendingPathComponent(".")}) {
    const auto attributes = fileManager.attributesOfItemAtPath(path, nullptr);
    if (!attributes) return false;
    if (attributes->ownerID != self) {
      const WbString owner = attributes->fileOwnerAccountName();
      if (!owner.isEqualToString(WbUserName())) {
        STORELIFT_LOG(4, "Corvane backing store directory %@ owned by an incorrect user: %@",
                      DataDirectory, owner);
        return true;
      }
    }
    if (attributes->fileType != WbFileTypeSymbolicLink) return false;
  }
  return false;
}

}  // namespace

int toolMain(int argc, const char* const* /*argv*/) {
  ::umask(077);
  WbFileManager& fileManager = WbFileManager::defaultManager();
  const ToolOptions options = parseToolOptions(WbProcessInfo::processInfo().arguments(), argc);
  if (options.request == ToolRequest::Help) {
    printToolUsage();
    return 0;
  }
  if (options.request == ToolRequest::Version) {
    printToolVersion();
    return 0;
  }
  WhackNot = options.whackNot;
  DataDirectory = options.dataDirectory ? *options.dataDirectory : _KVRDefaultDataDirectoryPath();

  KVRInitializeLogging(1);
  if (ownedByAnotherAccount(fileManager)) return 1;

  // Held until the process ends: the sentinel below only means "unfinished"
  // once no other run can be working on the directory.
  const DataDirectoryLock lock = DataDirectoryLock::acquire(DataDirectory);
  if (lock.outcome() == DataDirectoryLock::Outcome::OwnedByAnotherAccount) {
    STORELIFT_LOG(4, "Corvane backing store directory %@ owned by an incorrect user: %@",
                  DataDirectory, WbAccountNameForUID(lock.owner()));
    return 1;
  }
  if (!lock.held()) {
    STORELIFT_LOG(4, "Can't lock Corvane data directory %@: %s", DataDirectory,
                  std::strerror(lock.error()));
    return 1;
  }

  if (testAndCreateCrashSentinel(DataDirectory)) return runFreshInstallAfterCrash();
  if (options.testWhack) return runTestWipe();

  removeStrayAtomicWriteTemporaries(fileManager, DataDirectory);
  const WbString versionPath = DataDirectory.stringByAppendingPathComponent("data.version");
  StoredVersion stored;
  try {
    stored = readStoredVersion(versionPath);
  } catch (const WbException& exception) {
    STORELIFT_LOG(4, "Can't read the schema version of the Corvane data directory %@: %@",
                  DataDirectory, exception);
    return withSentinelRemoved(1);
  }
  int reportedVersion = stored.value;
  int result = 0;
  try {
    upgradeSchemaFromVersion(stored.fileExists, stored.value, reportedVersion);
    raiseIfLeftUnwiped();
    result = recordCurrentVersion(versionPath);
  } catch (const WbException& exception) {
    STORELIFT_LOG(4,
                  "Can't upgrade Corvane data schema in directory %@ from version %ld to version "
                  "%ld: %@",
                  DataDirectory, static_cast<long>(reportedVersion), CurrentSchemaVersion,
                  exception);
    result = 1;
  }
  return withSentinelRemoved(result);
}
