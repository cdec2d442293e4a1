#include "upgrade/ToolRun.h"

#include <optional>

#include "upgrade/WipeProgress.h"

void ToolRun::whack(WhackKind kind) {
  WipeTally tally;
  WhackResult result;
  {
    // A dry run removes nothing, so it has no progress to show.
    std::optional<WipeProgress> progress;
    if (!dryRun) progress.emplace(tally, store.root());
    result = whackDataDirectory(store, files, kind, tally);
  }
  if (result.outcome == WhackOutcome::NotListed) storeLeftUnwhacked = true;
  entriesCleared += result.entriesCleared;
  filesRemoved += result.filesRemoved;
  whackedAStore = whackedAStore || result.foundEntries;
}
