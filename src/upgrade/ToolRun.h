#pragma once

#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "datadir/Store.h"
#include "datadir/WhackDataDirectory.h"

// The one schema version a run writes.
inline constexpr long CurrentSchemaVersion = 88;

// What one run works on and what it has learned on the way. toolMain builds
// it from the options and hands it to every step of the migration.
struct ToolRun {
  Store store;
  WbFileManager& files;
  // -WhackNot: the fresh install and the reset hold back.
  bool whackNot = false;
  // The "from version" that a failed migration's line names: the stored
  // version at first, moved on by the version dispatch as its steps are done.
  long reportedVersion = 0;
  // A whack could not list the store and removed nothing; the run goes on,
  // but must not record that the store reached the current version.
  bool storeLeftUnwhacked = false;

  // Whacks the store, remembering a whack that could not list it.
  void whack(WhackKind kind) {
    if (whackDataDirectory(store, files, kind) == WhackOutcome::NotListed) {
      storeLeftUnwhacked = true;
    }
  }
};

// Raised by the fresh install and the reset while -WhackNot holds them back,
// with the version the store stays at (-1: none reached).
class WhackNotRefusal : public WbException {
 public:
  WhackNotRefusal()
      : WbException("WhackNotRefusal", "-WhackNot holds back the rebuild of the store") {}
  static constexpr long kVersionReached = -1;
};
