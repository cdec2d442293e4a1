#include "datadir/RemoveOrRename.h"

#include <memory>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "datadir/PathGuards.h"
#include "logging/StoreliftLog.h"

void removeOrRenameOutOfTheWay(const WbString& path) {
  if (ensurePathAbsent(path)) return;
  // A fresh unique name per call, so two leftovers of one run never collide.
  const WbString asidePath =
      path.stringByAppendingPathExtension(WbProcessInfo::processInfo().globallyUniqueString());
  std::shared_ptr<WbError> error;
  if (WbFileManager::defaultManager().moveItemAtPath(path, asidePath, &error)) {
    STORELIFT_LOG(3,
                  "warning: can't remove some of the contents of the Corvane data directory for "
                  "%@. Renaming %@ to %@ to get it out of the way",
                  WbUserName(), path, asidePath);
    return;
  }
  WbException::raise(WbDestinationInvalidException,
                     "can't initialize the data directory for user: %@ path: %@ error: %@",
                     WbUserName(), path, error);
}
