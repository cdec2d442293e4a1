#include "datadir/PathGuards.h"

#include <cstring>
#include <memory>
#include <string>

#include "base/WbCollections.h"
#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbPermissions.h"
#include "logging/StoreliftLog.h"

void raiseLayoutFailure(const WbString& format) {
  // The error text is taken before the user name is looked up: that lookup
  // reads the password database and may overwrite errno.
  const std::string errorText = std::strerror(errno);
  WbException::raise(WbDestinationInvalidException, format, WbUserName(), errorText.c_str());
}

bool entryIsAtPath(WbFileManager& files, const WbDirectoryHandle& directory, const WbString& name) {
  std::shared_ptr<WbError> error;
  if (files.attributesOfItemAt(directory, name, &error)) return true;
  if (error && (error->code() == ENOENT || error->code() == ENOTDIR)) return false;
  WbException::raise(WbDestinationInvalidException, "can't tell whether %@ exists: %@",
                     directory.pathOf(name), error);
}

bool ensureDirectoryExists(WbFileManager& files, const WbString& path) {
  if (files.fileExistsAtPath(path)) {
    StoreliftDebugLog("good, %@ exists", path);
    return true;
  }
  StoreliftDebugLog("create %@", path);
  return files.createDirectoryAtPath(path, true, &WbOwnerOnlyDirectoryAttributes(), nullptr);
}

bool ensureDirectoryExists(WbFileManager& files, const WbDirectoryHandle& directory,
                           const WbString& name) {
  const WbString path = directory.pathOf(name);
  if (files.fileExistsAt(directory, name)) {
    StoreliftDebugLog("good, %@ exists", path);
    return true;
  }
  StoreliftDebugLog("create %@", path);
  return files.createDirectoryAt(directory, name, &WbOwnerOnlyDirectoryAttributes(), nullptr);
}

bool ensurePathAbsent(WbFileManager& files, const WbDirectoryHandle& directory,
                      const WbString& name, WbFileManagerHandler* handler) {
  const WbString path = directory.pathOf(name);
  // A link whose target is gone answers NO to fileExistsAt, yet its entry
  // still takes up the name; only lstat sees it.
  if (!files.fileExistsAt(directory, name) && !files.attributesOfItemAt(directory, name, nullptr)) {
    StoreliftDebugLog("good, %@ doesn't exist", path);
    return true;
  }
  StoreliftDebugLog("remove %@", path);
  // Another process may have removed it since: gone is what was wanted.
  return files.removeFileAt(directory, name, handler) || errno == ENOENT;
}
