#include "upgrade/RunSequence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "datadir/CrashSentinel.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/PathGuards.h"
#include "datadir/StrayTemporaries.h"
#include "datadir/VersionFile.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/RouteTable.h"
#include "upgrade/SchemaDispatch.h"

namespace {

// The sentinel must go at the end of every run that made it: one left behind
// sends the next run down the crash path, which wipes the store.
int withSentinelRemoved(const ToolRun& run, int result) {
  if (removeCrashSentinel(run.store, run.files)) return result;
  const std::string errorText = std::strerror(errno);
  reportRunError(run,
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
  reportRunWarning(run, "Forcing fresh installation since last run of storelift failed!");
  try {
    // Held back, nothing was done; the sentinel stays for the next run to
    // find.
    if (forceFreshInstall(run) == RebuildOutcome::HeldBack) return 0;
    raiseIfLeftUnwhacked(run);
  } catch (const WbException& exception) {
    reportRunError(run, "Unable to reset corvane data directory because %@!", exception);
    return 1;
  }
  run.done = WbString("an unfinished earlier run found, reinstalled");
  return withSentinelRemoved(run, 0);
}

int runTestWhack(ToolRun& run) {
  try {
    run.whack(WhackKind::Full);
    raiseIfLeftUnwhacked(run);
  } catch (const WbException& exception) {
    reportRunError(run, "Unable to reset corvane data directory because %@!", exception);
    return 1;
  }
  run.done = WbString("wiped for -TestWhack");
  return 0;
}

// What the run's whacks took from the store, for its summary line.
WbString clearedCounts(const ToolRun& run) {
  return WbString::stringWithFormat("%lu entries removed",
                                    static_cast<unsigned long>(run.entriesCleared));
}

// A run that changed the store says so at the end, by its route's name, so
// that what it did to someone's data is never silent; a route that wipes
// says what the wipe took. A wipe that met a new, empty directory made a
// store rather than changed one.
int withSummary(const ToolRun& run, int result) {
  if (result != 0 || run.done.empty() || !run.route) return result;
  const RouteRow& row = routeRow(*run.route);
  if (row.wipe != RouteWipe::None && !run.whackedAStore) return result;
  const std::string name(row.name);
  if (row.wipe == RouteWipe::None) {
    reportRunWarning(run, "Corvane data directory %@: route %s: %@", run.store.root(), name.c_str(),
                     run.done);
  } else {
    reportRunWarning(run, "Corvane data directory %@: route %s: %@ (%@)", run.store.root(),
                     name.c_str(), run.done, clearedCounts(run));
  }
  return result;
}

// Exit 0 must mean the store holds the current version: a failed write
// would send the next run down the same route again.
int recordCurrentVersion(const ToolRun& run, const StoredVersion& stored) {
  if (run.dryRun) {
    run.dryRun->planWrite(run.store.path(store_names::kVersionFile),
                          WbString::stringWithFormat("%ld", CurrentSchemaVersion));
    return 0;
  }
  if (writeStoredVersion(run.store, CurrentSchemaVersion, stored)) return 0;
  const std::string errorText = std::strerror(errno);
  reportRunError(run, "Can't record schema version %ld in %@: %s", CurrentSchemaVersion,
                 run.store.path(store_names::kVersionFile), errorText.c_str());
  return 1;
}

int runMigration(ToolRun& run) {
  removeStrayAtomicWriteTemporaries(run.store, run.files);
  StoredVersion stored;
  try {
    stored = readStoredVersion(run.store);
  } catch (const WbException& exception) {
    reportRunError(run, "Can't read the schema version of the Corvane data directory %@: %@",
                   run.store.root(), exception);
    return 1;
  }
  if (run.dryRun) run.dryRun->noteStoredVersion(stored);
  run.route = routeFor(stored);
  // A store that holds exactly the current version gets no step and no
  // write, so there is no work for a sentinel to mark as unfinished; one made
  // anyway would only turn a kill of this run into a wipe by the next.
  if (holdsExactly(stored, CurrentSchemaVersion)) return 0;
  // Looked for before, under the lock: here it can only be made.
  (void)testAndCreateCrashSentinel(run.store, run.files);
  run.reportedVersion = stored.value;
  int result = 0;
  try {
    upgradeSchemaFromVersion(run, stored);
    raiseIfLeftUnwhacked(run);
    result = recordCurrentVersion(run, stored);
  } catch (const WbException& exception) {
    reportRunError(run,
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
bool ownedByAnotherAccount(const ToolRun& run) {
  const uid_t self = ::geteuid();
  const Store& store = run.store;
  for (const WbString& path : {store.root(), store.root().stringByAppendingPathComponent(".")}) {
    const auto attributes = run.files.attributesOfItemAtPath(path, nullptr);
    if (!attributes) return false;
    if (attributes->ownerID != self) {
      const WbString owner = attributes->fileOwnerAccountName();
      if (!owner.isEqualToString(WbUserName())) {
        reportRunError(run, "Corvane backing store directory %@ owned by an incorrect user: %@",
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
    case DataDirectoryLock::Outcome::TimedOut:
      STORELIFT_LOG(kLogError,
                    "Another storelift run still works on %@; gave up waiting, nothing changed",
                    store.root());
      return false;
  }
  return false;
}

DataDirectoryLock::Waiting waitingFor(const ToolOptions& options, const Store& store) {
  DataDirectoryLock::Waiting waiting;
  if (options.waitTimeoutSeconds) {
    waiting.timeout = std::chrono::duration<double>(*options.waitTimeoutSeconds);
  }
  waiting.onLongWait = [&store](long holder) {
    STORELIFT_LOG(kLogWarning, "waiting for storelift (pid %ld) to finish with %@", holder,
                  store.root());
  };
  return waiting;
}

}  // namespace

int runOnStore(ToolRun& run, const ToolOptions& options) {
  if (ownedByAnotherAccount(run)) return 1;
  // The sentinel below only means "unfinished" once no other run can be
  // working on the directory.
  std::optional<DataDirectoryLock> lock;
  if (run.dryRun) {
    // The lock's one change: it makes a missing data directory, with its
    // parents, before it locks it.
    (void)ensureDirectoryExists(run.files, run.store.root());
  } else {
    lock.emplace(DataDirectoryLock::acquire(run.store, run.files, waitingFor(options, run.store)));
    if (!lockedForThisRun(*lock, run.store)) return 1;
  }

  run.route = routeBeforeTheVersion(crashSentinelExists(run.store, run.files), options.testWhack);
  if (run.route == Route::FreshInstallAfterCrash) {
    return withSummary(run, runFreshInstallAfterCrash(run));
  }
  if (run.route == Route::TestWipe) {
    // The wipe takes the sentinel with everything else; one it leaves
    // behind, failing halfway, sends the next run down the crash path. It
    // was looked for just above, under the lock: here it can only be made.
    (void)testAndCreateCrashSentinel(run.store, run.files);
    return withSummary(run, runTestWhack(run));
  }
  return withSummary(run, runMigration(run));
}
