/*
 * Adds each whack's result to the run's totals; both flags, once set, stay set through later
 * whacks.
 */
#include "upgrade/ToolRun.h"

void ToolRun::whack(WhackKind kind) {
  WipeTally tally;
  const WhackResult result = effects.whack(store, kind, tally);
  if (result.outcome == WhackOutcome::NotListed) storeLeftUnwhacked = true;
  entriesCleared += result.entriesCleared;
  filesRemoved += result.filesRemoved;
  whackedAStore = whackedAStore || result.foundEntries;
}
