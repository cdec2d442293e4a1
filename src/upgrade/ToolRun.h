#pragma once

#include <optional>

#include "base/WbFileManager.h"
#include "datadir/DryRunRecorder.h"
#include "datadir/SchemaVersion.h"
#include "datadir/Store.h"
#include "datadir/WhackDataDirectory.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RouteTable.h"

// What one run works on and what it has learned on the way. toolMain builds
// it from the options and hands it to every step of the migration.
struct ToolRun {
  ToolRun(Store runStore, WbFileManager& runFiles, bool holdBack)
      : store(std::move(runStore)), files(runFiles), whackNot(holdBack) {}

  Store store;
  WbFileManager& files;
  // -WhackNot: the fresh install and the reset hold back.
  bool whackNot = false;
  // A dry run's record, which is then also `files`: nothing is changed. The
  // steps that would change things past the file manager (the lock, the
  // admin database, the atomic writes, the notifications) tell it what they
  // would do instead, and open SQLite read-only.
  DryRunRecorder* dryRun = nullptr;
  // The "from version" that a failed migration's line names: the stored
  // version at first, moved on by the version dispatch as its steps are done.
  SchemaVersion reportedVersion = 0;
  // The route the run took, once it has chosen one.
  std::optional<Route> route;
  // A whack could not list the store and removed nothing; the run goes on,
  // but must not record that the store reached the current version.
  bool storeLeftUnwhacked = false;

  // What a reset found of the admin database.
  enum class AdminDatabase { NotLookedAt, Kept, DamagedAndWhacked, Missing };
  AdminDatabase adminDatabase = AdminDatabase::NotLookedAt;
  // Entries the run's whacks removed or moved aside, the files deleted with
  // them, and whether a whack met a store with anything in it (a new, empty
  // directory loses nothing).
  std::size_t entriesCleared = 0;
  std::size_t filesRemoved = 0;
  bool whackedAStore = false;
  // What the run did, for the line a run that changed the store ends with;
  // empty while it has changed nothing.
  WbString done;

  // Whacks the store, remembering a whack that could not list it, with its
  // progress shown to whoever watches a real run.
  void whack(WhackKind kind);
};

// A run's error line; a dry run keeps it as the reason the run would fail.
template <typename... Args>
void reportRunError(const ToolRun& run, const WbString& format, const Args&... args) {
  if (run.dryRun) {
    run.dryRun->planFailure(WbString::stringWithFormat(format, args...));
    return;
  }
  STORELIFT_LOG(kLogError, format, args...);
}

// A warning line of the run; a dry run lists it among the actions.
template <typename... Args>
void reportRunWarning(const ToolRun& run, const WbString& format, const Args&... args) {
  if (run.dryRun) {
    run.dryRun->planWarning(WbString::stringWithFormat(format, args...));
    return;
  }
  STORELIFT_LOG(kLogWarning, format, args...);
}
