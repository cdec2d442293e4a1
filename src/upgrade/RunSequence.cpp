#include "upgrade/RunSequence.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "base/WbStopRequest.h"
#include "base/platform/WbAccount.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbProcessSetup.h"
#include "datadir/CrashSentinel.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/PathGuards.h"
#include "datadir/SafePoint.h"
#include "datadir/StrayTemporaries.h"
#include "datadir/VersionFile.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RebuildFlows.h"
#include "upgrade/RemovedCounts.h"
#include "upgrade/RouteTable.h"
#include "upgrade/SchemaDispatch.h"

namespace {

// A stopped run's exit status is the shell's for a command that signal N
// ended, 128 + N: a caller tells a stop, after which the next run goes on,
// from a failure (1) that wants looking at, and systemd, for which it is no
// success either, does not start the sync server on a store that is not
// done. A stop that no signal asked for ends with 1.
int stoppedStatus() {
  const int signalNumber = wb::stopSignal();
  return signalNumber > 0 && signalNumber < 128 ? 128 + signalNumber : 1;
}

WbString stopSignalName() {
  if (const auto name = wb::stopSignalName(wb::stopSignal())) return WbString(*name);
  return WbString::stringWithFormat("signal %ld", static_cast<long>(wb::stopSignal()));
}

// Every route leaves the store at each of its safe points so that the next
// run takes the same route again, or a shorter one; the line says so.
int endStopped(const ToolRun& run) {
  reportRunWarning(run,
                   "Stopped by %@ before the work on the Corvane data directory %@ was done; the "
                   "next run will go on with it",
                   stopSignalName(), run.store.root());
  return stoppedStatus();
}

// The sentinel marks a store that a run has begun to change. A directory
// that the wipe refuses as somebody's own files gets none: nothing may be
// created there, and a sentinel left in it would send every later run down
// the crash path, which refuses it again. One that holds "data.version" is
// a store.
void markWorkBegun(const ToolRun& run, bool holdsAVersionFile) {
  if (!holdsAVersionFile) {
    const auto entries = run.files.contentsOfDirectoryAtPath(run.store.root(), nullptr);
    if (entries && looksLikeSomebodysFiles(*entries)) return;
  }
  (void)testAndCreateCrashSentinel(run.store, run.files);
}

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

// The run sequence's one catch. Its guarded stretches (the fresh install
// after a crash, the test wipe, the version read, the migration with the
// version write) report a failed step by the platform exception it raises;
// `failed` ends the run on it, by the stretch's own line or as a stop, and
// answers the exit status. Nothing when the stretch went through.
template <typename Stretch, typename Failed>
std::optional<int> failureOf(Stretch stretch, Failed failed) {
  try {
    stretch();
  } catch (const WbException& exception) {
    return failed(exception);
  }
  return std::nullopt;
}

int runFreshInstallAfterCrash(ToolRun& run) {
  reportRunWarning(run, "Forcing fresh installation since last run of storelift failed!");
  RouteOutcome outcome = RouteOutcome::Taken;
  const auto failed = failureOf(
      [&run, &outcome] {
        outcome = forceFreshInstall(run, Route::FreshInstallAfterCrash);
        if (outcome == RouteOutcome::Taken) raiseIfLeftUnwhacked(run);
      },
      [&run](const WbException& exception) {
        // The sentinel stays unless the wipe has taken it: the next run
        // takes this path again, and finishes the reinstall.
        if (wb::stopRequested()) return endStopped(run);
        reportRunError(run, "Unable to reset corvane data directory because %@!", exception);
        return 1;
      });
  if (failed) return *failed;
  // Held back, nothing was done; the sentinel stays for the next run to
  // find.
  if (outcome == RouteOutcome::HeldBack) return 0;
  run.done = WbString("an unfinished earlier run found, reinstalled");
  return withSentinelRemoved(run, 0);
}

// The wipe takes the sentinel with everything else, last. One that it
// leaves behind, failing or stopped halfway, sends the next run down the
// crash path: "data.version", which goes just before it, would otherwise
// send that run down its route on a store that is no longer whole.
int runTestWhack(ToolRun& run) {
  markWorkBegun(run, false);
  const auto failed = failureOf(
      [&run] {
        run.whack(WhackKind::Full);
        raiseIfLeftUnwhacked(run);
      },
      [&run](const WbException& exception) {
        if (wb::stopRequested()) {
          const auto* stopped = dynamic_cast<const RunStopped*>(&exception);
          if (stopped != nullptr && !stopped->storeChanged()) {
            return withSentinelRemoved(run, endStopped(run));
          }
          return endStopped(run);
        }
        reportRunError(run, "Unable to reset corvane data directory because %@!", exception);
        return 1;
      });
  if (failed) return *failed;
  run.done = WbString("wiped for -TestWhack");
  return 0;
}

// What the run's wipes cleared, as the summary line says it.
std::string clearedCounts(const ToolRun& run) {
  return removedCountsText(run.entriesCleared, run.filesRemoved) + " removed";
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
    reportRunWarning(run, "Corvane data directory %@: route %s: %@ (%s)", run.store.root(),
                     name.c_str(), run.done, clearedCounts(run).c_str());
  }
  return result;
}

// Exit 0 must mean the store holds the current version: a failed write
// would send the next run down the same route again.
int recordCurrentVersion(const ToolRun& run, const StoredVersion& stored) {
  if (run.effects.writeVersion(run.store, CurrentSchemaVersion, stored)) return 0;
  const std::string errorText = std::strerror(errno);
  reportRunError(run, "Can't record schema version %ld in %@: %s", CurrentSchemaVersion,
                 run.store.path(store_names::kVersionFile), errorText.c_str());
  return 1;
}

// Each route's wipe removes "data.version" after everything else it
// removes, so with the sentinel gone the next run finds either the old
// version, and takes this route again, or no version and nothing of what the
// route discards, and resets what is left.
int migrationFailed(const ToolRun& run, const WbString& reason) {
  if (wb::stopRequested()) return endStopped(run);
  reportRunError(run,
                 "Can't upgrade Corvane data schema in directory %@ from version %ld to version "
                 "%ld: %@",
                 run.store.root(), run.reportedVersion, CurrentSchemaVersion, reason);
  return 1;
}

// A route that -WhackNot held back ends as a failed migration, with the
// reason log readers have always matched on: the rebuild reached no
// version, -1.
WbString heldBackReason() {
  return WbString::stringWithFormat("don't know how to migrate the schema (-1, %ld)",
                                    CurrentSchemaVersion);
}

int runMigration(ToolRun& run) {
  removeStrayAtomicWriteTemporaries(run.store, run.files);
  StoredVersion stored;
  if (const auto failed = failureOf([&run, &stored] { stored = readStoredVersion(run.store); },
                                    [&run](const WbException& exception) {
                                      reportRunError(run,
                                                     "Can't read the schema version of the "
                                                     "Corvane data directory %@: %@",
                                                     run.store.root(), exception);
                                      return 1;
                                    })) {
    return *failed;
  }
  run.storedVersion = stored;
  run.route = routeFor(stored);
  // A store that holds exactly the current version gets no step and no
  // write, so there is no work for a sentinel to mark as unfinished; one made
  // anyway would only turn a kill of this run into a wipe by the next. The
  // in-place steps are each atomic and keep the old version recorded until
  // they are all done, so a run killed among them is redone in place by the
  // next: a sentinel would turn that kill into the crash path's reinstall.
  if (holdsExactly(stored, CurrentSchemaVersion)) return 0;
  const bool marksWork = run.route != Route::InPlace;
  // Looked for before, under the lock: here it can only be made.
  if (marksWork) markWorkBegun(run, stored.fileExists);
  run.reportedVersion = stored.value;
  int result = 0;
  RouteOutcome outcome = RouteOutcome::Taken;
  const auto failed = failureOf(
      [&run, &stored, &outcome, &result] {
        stopAtSafePoint();
        outcome = upgradeSchemaFromVersion(run, stored);
        if (outcome == RouteOutcome::HeldBack) return;
        raiseIfLeftUnwhacked(run);
        result = recordCurrentVersion(run, stored);
      },
      [&run](const WbException& exception) { return migrationFailed(run, exception.reason()); });
  if (failed) {
    result = *failed;
  } else if (outcome == RouteOutcome::HeldBack) {
    result = migrationFailed(run, heldBackReason());
  }
  return marksWork ? withSentinelRemoved(run, result) : result;
}

// A store that belongs to someone else is never changed. When the data
// directory is a link, the directory it leads to is the store, so its owner
// is asked too: a link of one's own must not open another account's store.
// Accounts are told apart by name; an item of our own uid has our name by
// definition, so only another uid needs the two names looked up (two uids
// may share one name).
bool ownedByAnotherAccount(const ToolRun& run) {
  const WbAccountID self = WbThisAccountID();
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
  // working on the directory. Only another run on the same store makes this
  // one wait; the lock is held until the process ends.
  switch (run.effects.lock(run.store, waitingFor(options, run.store))) {
    case RunEffects::Locking::Held:
      break;
    case RunEffects::Locking::Stopped:
      return endStopped(run);
    case RunEffects::Locking::Refused:
      return 1;
  }
  // Nothing is changed yet: a stop asked for by now costs nothing.
  if (wb::stopRequested()) return endStopped(run);

  run.route = routeBeforeTheVersion(crashSentinelExists(run.store, run.files), options.testWhack);
  if (run.route == Route::FreshInstallAfterCrash) {
    return withSummary(run, runFreshInstallAfterCrash(run));
  }
  if (run.route == Route::TestWipe) {
    return withSummary(run, runTestWhack(run));
  }
  return withSummary(run, runMigration(run));
}
