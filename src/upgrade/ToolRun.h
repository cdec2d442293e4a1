#pragma once

#include <array>
#include <optional>

#include "base/WbFileManager.h"
#include "base/WbFormatArg.h"
#include "datadir/RunEffects.h"
#include "datadir/SchemaVersion.h"
#include "datadir/Store.h"
#include "datadir/VersionFile.h"
#include "datadir/WhackDataDirectory.h"
#include "upgrade/RouteTable.h"

// What one run works on and what it has learned on the way. toolMain's
// store request builds it from the options and the effects it chose, the
// real ones or a dry run's record, and hands it to every step of the
// migration.
struct ToolRun {
  ToolRun(Store runStore, RunEffects& runEffects, bool holdBack)
      : store(std::move(runStore)),
        effects(runEffects),
        files(runEffects.files()),
        whackNot(holdBack) {}

  Store store;
  // Everything the run does past `files`: the lock, the log lines, the
  // atomic writes, the notifications, the admin database.
  RunEffects& effects;
  // The effects' file manager, which the steps change the store through.
  WbFileManager& files;
  // -WhackNot: the routes the table says hold back.
  bool whackNot = false;
  // What the version read found, once the run has read it.
  std::optional<StoredVersion> storedVersion;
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
  const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
  run.effects.reportError(format, list);
}

// A warning line of the run; a dry run lists it among the actions.
template <typename... Args>
void reportRunWarning(const ToolRun& run, const WbString& format, const Args&... args) {
  const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
  run.effects.reportWarning(format, list);
}
