#include "datadir/RemoveOrRename.h"

#include <memory>
#include <string>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "base/platform/WbErrorCodes.h"
#include "datadir/PathGuards.h"
#include "datadir/SafePoint.h"
#include "logging/StoreliftLog.h"

namespace {

// The longest file name the file systems we run on take (NAME_MAX).
constexpr std::size_t kLongestName = 255;

// "<name>.<unique>", with the kept part of a long name shortened so that the
// new name still fits: a name that cannot be moved aside would fail every
// later run. The cut never splits a UTF-8 sequence.
WbString asideNameFor(const WbString& name, const WbString& unique) {
  WbString aside = name.stringByAppendingPathExtension(unique);
  if (aside.fileSystemRepresentation().size() <= kLongestName) return aside;
  const std::string suffix = "." + unique.fileSystemRepresentation();
  std::string kept = name.fileSystemRepresentation();
  kept.resize(wb::utf8CutAtOrBefore(kept, kLongestName - suffix.size()));
  return WbString(std::string_view(kept + suffix));
}

}  // namespace

void removeOrRenameOutOfTheWay(WbFileManager& files, const WbDirectoryHandle& directory,
                               const WbString& name, WbFileManagerHandler* handler) {
  const WbString path = directory.pathOf(name);
  if (ensurePathAbsent(files, directory, name, handler)) return;
  // A removal cut short by a stop leaves whole entries that the next wipe
  // removes; moving them aside now would only leave a second name to clear.
  stopAtSafePoint();
  if (errno == EXDEV) {
    STORELIFT_LOG(kLogWarning,
                  "warning: %@ holds a mount point; storelift leaves what is mounted there alone",
                  path);
  }
  // A fresh unique name per call, so two leftovers of one run never collide.
  const WbString asideName =
      asideNameFor(name, WbProcessInfo::processInfo().globallyUniqueString());
  std::shared_ptr<WbError> error;
  if (files.moveItemAt(directory, name, asideName, &error)) {
    STORELIFT_LOG(kLogWarning,
                  "warning: can't remove some of the contents of the Corvane data directory for "
                  "%@. Renaming %@ to %@ to get it out of the way",
                  WbUserName(), path, directory.pathOf(asideName));
    return;
  }
  if (error && error->code() == ENOENT) return;
  WbException::raise(WbDestinationInvalidException,
                     "can't initialize the data directory for user: %@ path: %@ error: %@",
                     WbUserName(), path, error);
}
