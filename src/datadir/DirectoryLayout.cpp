#include "datadir/DirectoryLayout.h"

#include "base/WbCollections.h"
#include "base/platform/WbPermissions.h"
#include "corvane/KVRPaths.h"
#include "datadir/PathGuards.h"
#include "logging/StoreliftLog.h"

bool ensureStoreDirectoryExists(const Store& store, WbFileManager& files) {
  if (store.directory().isOpen()) return true;
  // The parents a directory below the store would have been made with.
  return files.createDirectoryAtPath(store.root(), true, &WbOwnerOnlyDirectoryAttributes(),
                                     nullptr);
}

void createDataDirectoryLayout(const Store& store, WbFileManager& files) {
  // The store's directory once open is the one the run holds; only one that
  // is not there yet is made at the path.
  if (store.directory().isOpen()) {
    StoreliftDebugLog("good, %@ exists", store.root());
  } else if (!ensureDirectoryExists(files, store.root())) {
    raiseLayoutFailure("can't create main corvane directory for %@: %s");
  }
  if (!ensureDirectoryExists(files, store.directory(),
                             storeEntry(store_names::kClientsWithChanges))) {
    raiseLayoutFailure("can't create corvane ClientsWithChanges subdirectory for %@: %s");
  }
  // The framework names the client directory, an entry of the store, by its
  // path.
  const WbString clientDirectory = _KVRDataDirectoryPathForClient(store.root(), nullptr);
  if (!ensureDirectoryExists(files, store.directory(), clientDirectory.lastPathComponent())) {
    raiseLayoutFailure("can't create corvane client directory for %@: %s");
  }
}
