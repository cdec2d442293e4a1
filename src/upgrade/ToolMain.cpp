#include "upgrade/ToolMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// The crash path and the test-wipe end the process themselves; the lock's
// descriptor stays open until the kernel closes it at exit.
[[noreturn]] void runFreshInstallAfterCrash() {
  STORELIFT_LOG(3, "Forcing fresh installation since last run of storelift failed!");
  try {
    if (forceFreshInstall() != -1) removeCrashSentinel(DataDirectory);
  } catch (const WbException& exception) {
    STORELIFT_LOG(4, "Unable to reset corvane data directory because %@!", exception);
    std::exit(1);
  }
  std::exit(0);
}

[[noreturn]] void runTestWipe() {
  try {
    whackDataDirectory(true);
  } catch (const WbException& exception) {
    STORELIFT_LOG(4, "Unable to reset corvane data directory because %@!", exception);
    std::exit(1);
  }
  std::exit(0);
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
  if (!lock.held()) return 1;

  if (testAndCreateCrashSentinel(DataDirectory)) runFreshInstallAfterCrash();
  if (options.testWhack) runTestWipe();

  removeStrayAtomicWriteTemporaries(fileManager, DataDirectory);
  const WbString versionPath = DataDirectory.stringByAppendingPathComponent("data.version");
  const StoredVersion stored = readStoredVersion(fileManager, versionPath);
  int reportedVersion = stored.value;
  int result = 0;
  try {
    upgradeSchemaFromVersion(stored.fileExists, stored.value, reportedVersion);
    WbString::stringWithFormat("%ld", CurrentSchemaVersion).writeToFile(versionPath, true);
  } catch (const WbException& exception) {
    STORELIFT_LOG(4,
                  "Can't upgrade Corvane data schema in directory %@ from version %ld to version "
                  "%ld: %@",
                  DataDirectory, static_cast<long>(reportedVersion), CurrentSchemaVersion,
                  exception);
    result = 1;
  }
  removeCrashSentinel(DataDirectory);
  return result;
}
