#include "datadir/CrashSentinel.h"

#include "base/platform/WbErrorCodes.h"

bool crashSentinelExists(const Store& store, WbFileManager& files) {
  return files.fileExistsAt(store.directory(), storeEntry(store_names::kCrashSentinel));
}

bool testAndCreateCrashSentinel(const Store& store, WbFileManager& files) {
  if (crashSentinelExists(store, files)) return true;
  // Whether it worked is not looked at: a run without a sentinel can only
  // make a crash of its own go unnoticed, never wipe a sound store.
  (void)files.createFileAt(store.directory(), storeEntry(store_names::kCrashSentinel), nullptr,
                           nullptr);
  return false;
}

bool removeCrashSentinel(const Store& store, WbFileManager& files) {
  return files.removeFileAt(store.directory(), storeEntry(store_names::kCrashSentinel), nullptr) ||
         errno == ENOENT;
}
