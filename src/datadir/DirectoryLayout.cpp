/*
 * Makes the root first, then two more directories, and raises at the first that fails; the message
 * is built from the errno that failure left, so nothing may come between the two.
 */
#include "datadir/DirectoryLayout.h"

#include "corvane/KVRPaths.h"
#include "datadir/PathGuards.h"

void createDataDirectoryLayout(const Store& store, WbFileManager& files) {
  if (!ensureDirectoryExists(files, store.root())) {
    raiseLayoutFailure("can't create main corvane directory for %@: %s");
  }
  if (!ensureDirectoryExists(files, store.path(store_names::kClientsWithChanges))) {
    raiseLayoutFailure("can't create corvane ClientsWithChanges subdirectory for %@: %s");
  }
  if (!ensureDirectoryExists(files, _KVRDataDirectoryPathForClient(store.root(), nullptr))) {
    raiseLayoutFailure("can't create corvane client directory for %@: %s");
  }
}
