#include "upgrade/ToolMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "corvane/KVRLog.h"
#include "corvane/KVRPaths.h"
#include "datadir/CrashSentinel.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/StrayTemporaries.h"
#include "datadir/VersionFile.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/SchemaDispatch.h"
#include "upgrade/ToolOptions.h"
#include "upgrade/ToolRun.h"
#include "upgrade/ToolUsage.h"

namespace {

// The sentinel must go at the end of every run that made it: one left behind
// sends the next run down the crash path, which wipes the store.
int withSentinelRemoved(const ToolRun& run, int result) {
  if (removeCrashSentinel(run.store, run.files)) return result;
  const std::string errorText = std::strerror(errno);
  STORELIFT_LOG(kLogError,
                "Can't remove the crash sentinel in %@ (%s); the next run will take this run "
                "for a crashed one",
                run.store.root(), errorText.c_str());
  return 1;
}

// A whack that could not list the store lets the run go on, but the store's
// old contents are still there.
void raiseIfLeftUnwhacked(const ToolRun& run) {
  if (run.storeLeftUnwhacked) {
    WbException::raise(WbDestinationInvalidException,
                       "%@ could not be listed, so its old contents were not wiped",
                       run.store.root());
  }
}

int runFreshInstallAfterCrash(ToolRun& run) {
  STORELIFT_LOG(kLogWarning, "Forcing fresh installation since last run of storelift failed!");
  try {
    forceFreshInstall(run);
    raiseIfLeftUnwhacked(run);
  } catch (const WhackNotRefusal&) {
    // Nothing was done; the sentinel stays for the next run to find.
    return 0;
  } catch (const WbException& exception) {
    STORELIFT_LOG(kLogError, "Unable to reset corvane data directory because %@!", exception);
    return 1;
  }
  return withSentinelRemoved(run, 0);
}

int runTestWipe(ToolRun& run) {
  try {
    run.whack(WhackKind::Full);
    raiseIfLeftUnwhacked(run);
  } catch (const WbException& exception) {
    STORELIFT_LOG(kLogError, "Unable to reset corvane data directory because %@!", exception);
    return 1;
  }
  return 0;
}

// Exit 0 must mean the store holds the current version: a failed write
// would send the next run down the same route again. `stored` must still be
// what the file holds.
int recordCurrentVersion(const ToolRun& run, const StoredVersion& stored) {
  if (writeStoredVersion(run.store, CurrentSchemaVersion, stored)) return 0;
  const std::string errorText = std::strerror(errno);
  STORELIFT_LOG(kLogError, "Can't record schema version %ld in %@: %s", CurrentSchemaVersion,
                run.store.path(store_names::kVersionFile), errorText.c_str());
  return 1;
}

int runMigration(ToolRun& run) {
  removeStrayAtomicWriteTemporaries(run.store, run.files);
  StoredVersion stored;
  try {
    stored = readStoredVersion(run.store);
  } catch (const WbException& exception) {
    STORELIFT_LOG(kLogError, "Can't read the schema version of the Corvane data directory %@: %@",
                  run.store.root(), exception);
    return withSentinelRemoved(run, 1);
  }
  run.reportedVersion = stored.value;
  int result = 0;
  try {
    upgradeSchemaFromVersion(run, stored);
    raiseIfLeftUnwhacked(run);
    // Every route that touches data.version starts from a version other than
    // the current one, so a file that held exactly the current text still
    // holds it; for every other route the text read no longer matters.
    result = recordCurrentVersion(
        run, routeFor(stored) == UpgradeRoute::Nothing ? stored : StoredVersion{});
  } catch (const WbException& exception) {
    STORELIFT_LOG(kLogError,
                  "Can't upgrade Corvane data schema in directory %@ from version %ld to version "
                  "%ld: %@",
                  run.store.root(), run.reportedVersion, CurrentSchemaVersion, exception);
    result = 1;
  }
  return withSentinelRemoved(run, result);
}

// A store that belongs to someone else is never changed. When the data
// directory is a link, the directory it leads to is the store, so its owner
// is asked too: a link of one's own must not open another account's store.
// Accounts are told apart by name; an item of our own uid has our name by
// definition, so only another uid needs the two names looked up (two uids
// may share one name).
bool ownedByAnotherAccount(const Store& store, WbFileManager& files) {
  const uid_t self = ::geteuid();
  for (const WbString& path : {store.root(), store.root().stringByAppendingPathComponent(".")}) {
    const auto attributes = files.attributesOfItemAtPath(path, nullptr);
    if (!attributes) return false;
    if (attributes->ownerID != self) {
      const WbString owner = attributes->fileOwnerAccountName();
      if (!owner.isEqualToString(WbUserName())) {
        STORELIFT_LOG(kLogError,
                      "Corvane backing store directory %@ owned by an incorrect user: %@",
                      store.root(), owner);
        return true;
      }
    }
    if (attributes->fileType != WbFileTypeSymbolicLink) return false;
  }
  return false;
}

// Only another run on the same store makes this one wait; the lock is held
// until the process ends.
bool lockedForThisRun(const DataDirectoryLock& lock, const Store& store) {
  switch (lock.outcome()) {
    case DataDirectoryLock::Outcome::Held:
      return true;
    case DataDirectoryLock::Outcome::OwnedByAnotherAccount:
      STORELIFT_LOG(kLogError, "Corvane backing store directory %@ owned by an incorrect user: %@",
                    store.root(), WbAccountNameForUID(lock.owner()));
      return false;
    case DataDirectoryLock::Outcome::Failed:
      STORELIFT_LOG(kLogError, "Can't lock Corvane data directory %@: %s", store.root(),
                    std::strerror(lock.error()));
      return false;
  }
  return false;
}

}  // namespace

int toolMain(int argc, const char* const* argv) {
  ::umask(077);
  std::vector<WbString> commandLine;
  commandLine.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) commandLine.emplace_back(argv[i]);
  const ToolOptions options = parseToolOptions(commandLine);
  if (options.request == ToolRequest::Help) {
    printToolUsage();
    return 0;
  }
  if (options.request == ToolRequest::Version) {
    printToolVersion();
    return 0;
  }
  ToolRun run{
      Store(options.dataDirectory ? *options.dataDirectory : _KVRDefaultDataDirectoryPath()),
      WbFileManager::defaultManager(), options.whackNot};

  KVRInitializeLogging(1);
  if (ownedByAnotherAccount(run.store, run.files)) return 1;
  // The sentinel below only means "unfinished" once no other run can be
  // working on the directory.
  const DataDirectoryLock lock = DataDirectoryLock::acquire(run.store, run.files);
  if (!lockedForThisRun(lock, run.store)) return 1;

  if (testAndCreateCrashSentinel(run.store, run.files)) return runFreshInstallAfterCrash(run);
  if (options.testWhack) return runTestWipe(run);
  return runMigration(run);
}
