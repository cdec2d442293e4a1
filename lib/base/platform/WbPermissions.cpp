/*
 * Builds the owner-only attribute dictionary once, in a function-local static, and hands every
 * caller a reference to it.
 */
#include "base/platform/WbPermissions.h"

#include "base/WbFileManager.h"

const WbDictionary& WbOwnerOnlyDirectoryAttributes() {
  static const WbDictionary attributes = [] {
    WbDictionary made;
    made.setObjectForKey(WbNumber::numberWithInteger(WbOwnerOnlyDirectoryPermissions),
                         WbFilePosixPermissions);
    return made;
  }();
  return attributes;
}
