#pragma once

#include <vector>

#include "base/WbFileManager.h"
#include "base/WbString.h"
#include "datadir/Store.h"
#include "datadir/WipeTally.h"

// How a whack ended when it did not raise.
enum class WhackOutcome {
  // Everything but the keep-list is gone and the directory exists.
  Emptied,
  // The directory could not be listed, so nothing was removed; it holds a
  // store entry, so the run may go on, but must not record that the store
  // reached the current version.
  NotListed,
};

struct WhackResult {
  WhackOutcome outcome = WhackOutcome::Emptied;
  // Entries removed or moved aside, at the top and in the client states,
  // and the files deleted with them at any depth (directories do not count).
  std::size_t entriesCleared = 0;
  std::size_t filesRemoved = 0;
  // Whether the directory held anything at all (kept entries included).
  bool foundEntries = false;
};

// Empties the data directory down to the keep-list of the kind and makes
// sure it exists. Raises WbDestinationInvalidException for a directory that
// is not a store, for one that can neither be listed nor shown to be a
// store, and, after everything else is done, once for all entries that could
// be neither removed nor moved aside. A requested stop raises RunStopped
// between two entries, or inside one between two of its removals; the
// entries not reached yet stay, among them "data.version" and the sentinel,
// which go last.
[[nodiscard]] WhackResult whackDataDirectory(const Store& store, WbFileManager& files,
                                             WhackKind kind);
// The same, adding to the tally as it goes, so that a report can follow it.
[[nodiscard]] WhackResult whackDataDirectory(const Store& store, WbFileManager& files,
                                             WhackKind kind, WipeTally& tally);
// Thins the client states under the store's client data directory: in each
// client's directory only the states and the names of the keep-list stay.
void thinClientStates(const Store& store, WbFileManager& files,
                      const std::vector<WbString>& keepList);
