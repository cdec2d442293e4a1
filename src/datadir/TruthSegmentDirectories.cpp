/*
 * Makes the parent directory first, then one directory per name in the order given, and stops with
 * an exception at the first failure; directories made before it stay.
 */
#include "datadir/TruthSegmentDirectories.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "datadir/PathGuards.h"

namespace {

// Takes the error number by value and copies strerror's text, whose buffer a later call may reuse.
[[noreturn]] void raiseSegmentFailure(const WbString& name, int errorNumber) {
  // Taken before the user name is looked up, which may overwrite errno.
  const std::string errorText = std::strerror(errorNumber);
  WbException::raise(WbDestinationInvalidException,
                     "can't create truth segment directory %@ for %@: %s", name, WbUserName(),
                     errorText.c_str());
}

}  // namespace

void createTruthSegmentDirectories(const Store& store, WbFileManager& files,
                                   const std::vector<WbString>& dataClassNames) {
  const WbString truthSegmentsDirectory = store.path(store_names::kTruthSegments);
  if (!ensureDirectoryExists(files, truthSegmentsDirectory)) {
    raiseLayoutFailure("can't create main truth segments directory for %@: %s");
  }
  for (const WbString& name : dataClassNames) {
    // Checked before the path is built, since a name such as "../x" would lead out of the parent;
    // no system call has failed here, so EINVAL is given explicitly.
    if (!name.isSinglePathComponent()) raiseSegmentFailure(name, EINVAL);
    if (!ensureDirectoryExists(files,
                               truthSegmentsDirectory.stringByAppendingPathComponent(name))) {
      raiseSegmentFailure(name, errno);
    }
  }
}
