#include "datadir/CrashSentinel.h"

#include <cerrno>

bool testAndCreateCrashSentinel(const Store& store, WbFileManager& files) {
  const WbString path = store.path(store_names::kCrashSentinel);
  if (files.fileExistsAtPath(path)) return true;
  // Fails quietly when the directory does not exist yet: that run simply
  // has no sentinel.
  files.createFileAtPath(path, nullptr, nullptr);
  return false;
}

bool removeCrashSentinel(const Store& store, WbFileManager& files) {
  return files.removeFileAtPath(store.path(store_names::kCrashSentinel), nullptr) ||
         errno == ENOENT;
}
