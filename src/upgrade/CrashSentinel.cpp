#include "upgrade/CrashSentinel.h"

#include <cerrno>

#include "base/WbFileManager.h"

namespace {

WbString sentinelPath(const WbString& directory) {
  return directory.stringByAppendingPathComponent("storeliftCrashSentinel");
}

}  // namespace

bool testAndCreateCrashSentinel(const WbString& directory) {
  WbFileManager& fileManager = WbFileManager::defaultManager();
  const WbString path = sentinelPath(directory);
  if (fileManager.fileExistsAtPath(path)) return true;
  // Fails quietly when the directory does not exist yet: that run simply
  // has no sentinel.
  fileManager.createFileAtPath(path, nullptr, nullptr);
  return false;
}

bool removeCrashSentinel(const WbString& directory) {
  return WbFileManager::defaultManager().removeFileAtPath(sentinelPath(directory), nullptr) ||
         errno == ENOENT;
}
