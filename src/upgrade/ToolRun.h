#pragma once

#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "datadir/DryRunRecorder.h"
#include "datadir/Store.h"
#include "datadir/WhackDataDirectory.h"
#include "logging/StoreliftLog.h"

// The one schema version a run writes.
inline constexpr long CurrentSchemaVersion = 88;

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
  long reportedVersion = 0;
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
  // What the run did, for the line a destructive run ends with; empty for a
  // run that changed nothing but in place.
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

// Raised by the fresh install and the reset while -WhackNot holds them back,
// with the version the store stays at (-1: none reached).
class WhackNotRefusal : public WbException {
 public:
  WhackNotRefusal()
      : WbException("WhackNotRefusal", "-WhackNot holds back the rebuild of the store") {}
  static constexpr long kVersionReached = -1;
};
