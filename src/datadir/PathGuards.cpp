#include "datadir/PathGuards.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbCollections.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "corvane/KVRPaths.h"
#include "logging/StoreliftLog.h"
#include "upgrade/StoreliftGlobals.h"

namespace {

// A link whose target is gone answers NO to fileExistsAtPath, yet its entry
// still takes up the name; only lstat sees it.
bool entryExistsAtPath(WbFileManager& manager, const WbString& path) {
  return manager.fileExistsAtPath(path) || manager.attributesOfItemAtPath(path, nullptr);
}

}  // namespace

void raiseLayoutFailure(const WbString& format) {
  // The error text is taken before the user name is looked up: that lookup
  // reads the password database and may overwrite errno.
  const std::string errorText = std::strerror(errno);
  WbException::raise(WbDestinationInvalidException, format, WbUserName(), errorText.c_str());
}

bool ensureDirectoryExists(const WbString& path) {
  WbFileManager& manager = WbFileManager::defaultManager();
  if (manager.fileExistsAtPath(path)) {
    StoreliftDebugLog("good, %@ exists", path);
    return true;
  }
  StoreliftDebugLog("create %@", path);
  static const WbDictionary privateDirectoryAttributes = [] {
    WbDictionary attributes;
    attributes.setObjectForKey(WbNumber::numberWithInteger(0700), WbFilePosixPermissions);
    return attributes;
  }();
  return manager.createDirectoryAtPath(path, true, &privateDirectoryAttributes, nullptr);
}

bool ensurePathAbsent(const WbString& path) {
  WbFileManager& manager = WbFileManager::defaultManager();
  if (!entryExistsAtPath(manager, path)) {
    StoreliftDebugLog("good, %@ doesn't exist", path);
    return true;
  }
  StoreliftDebugLog("remove %@", path);
  // Another process may have removed it since: gone is what was wanted.
  return manager.removeFileAtPath(path, nullptr) || errno == ENOENT;
}

void createDataDirectoryLayout() {
  if (!ensureDirectoryExists(DataDirectory)) {
    raiseLayoutFailure("can't create main corvane directory for %@: %s");
  }
  if (!ensureDirectoryExists(DataDirectory.stringByAppendingPathComponent("ClientsWithChanges"))) {
    raiseLayoutFailure("can't create corvane ClientsWithChanges subdirectory for %@: %s");
  }
  if (!ensureDirectoryExists(_KVRDataDirectoryPathForClient(DataDirectory, nullptr))) {
    raiseLayoutFailure("can't create corvane client directory for %@: %s");
  }
}
