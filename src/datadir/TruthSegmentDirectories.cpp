#include "datadir/TruthSegmentDirectories.h"

#include <cstring>
#include <optional>
#include <string>

#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "base/platform/WbErrorCodes.h"
#include "datadir/DirectoryLayout.h"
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

std::optional<WbDirectoryHandle> createTruthSegmentDirectories(
    const Store& store, WbFileManager& files, const std::vector<WbString>& dataClassNames) {
  const WbString truthSegments = storeEntry(store_names::kTruthSegments);
  if (!ensureStoreDirectoryExists(store, files) ||
      !ensureDirectoryExists(files, store.directory(), truthSegments)) {
    raiseLayoutFailure("can't create main truth segments directory for %@: %s");
  }
  // Opened for the first name: a TFSM that is not a directory of the store
  // itself (a file, or a link that would lead the directories out of the
  // store) fails that name as its mkdir would have.
  std::optional<WbDirectoryHandle> truthSegmentsDirectory;
  for (const WbString& name : dataClassNames) {
    if (!name.isSinglePathComponent()) raiseSegmentFailure(name, EINVAL);
    if (!truthSegmentsDirectory) {
      std::shared_ptr<WbError> error;
      truthSegmentsDirectory = files.openDirectoryAt(store.directory(), truthSegments, &error);
      if (!truthSegmentsDirectory)
        raiseSegmentFailure(name, error ? static_cast<int>(error->code()) : errno);
    }
    if (!ensureDirectoryExists(files, *truthSegmentsDirectory, name)) {
      raiseSegmentFailure(name, errno);
    }
  }
  return truthSegmentsDirectory;
}
