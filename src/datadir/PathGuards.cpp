#include "datadir/PathGuards.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/WbCollections.h"
#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "logging/StoreliftLog.h"

namespace {

// A link whose target is gone answers NO to fileExistsAtPath, yet its entry
// still takes up the name; only lstat sees it.
bool entryExistsAtPath(WbFileManager& files, const WbString& path) {
  return files.fileExistsAtPath(path) || files.attributesOfItemAtPath(path, nullptr);
}

}  // namespace

void raiseLayoutFailure(const WbString& format) {
  // The error text is taken before the user name is looked up: that lookup
  // reads the password database and may overwrite errno.
  const std::string errorText = std::strerror(errno);
  WbException::raise(WbDestinationInvalidException, format, WbUserName(), errorText.c_str());
}

bool entryIsAtPath(WbFileManager& files, const WbString& path) {
  std::shared_ptr<WbError> error;
  if (files.attributesOfItemAtPath(path, &error)) return true;
  if (error && (error->code() == ENOENT || error->code() == ENOTDIR)) return false;
  WbException::raise(WbDestinationInvalidException, "can't tell whether %@ exists: %@", path,
                     error);
}

bool ensureDirectoryExists(WbFileManager& files, const WbString& path) {
  if (files.fileExistsAtPath(path)) {
    StoreliftDebugLog("good, %@ exists", path);
    return true;
  }
  StoreliftDebugLog("create %@", path);
  static const WbDictionary privateDirectoryAttributes = [] {
    WbDictionary attributes;
    attributes.setObjectForKey(WbNumber::numberWithInteger(0700), WbFilePosixPermissions);
    return attributes;
  }();
  return files.createDirectoryAtPath(path, true, &privateDirectoryAttributes, nullptr);
}

bool ensurePathAbsent(WbFileManager& files, const WbString& path, WbFileManagerHandler* handler) {
  if (!entryExistsAtPath(files, path)) {
    StoreliftDebugLog("good, %@ doesn't exist", path);
    return true;
  }
  StoreliftDebugLog("remove %@", path);
  // Another process may have removed it since: gone is what was wanted.
  return files.removeFileAtPath(path, handler) || errno == ENOENT;
}
