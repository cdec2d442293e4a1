#include "upgrade/VersionFile.h"

#include "base/WbAtomicWrite.h"

StoredVersion readStoredVersion(WbFileManager& fileManager, const WbString& versionPath) {
  // Only a failed read needs to tell a missing file from one that exists but
  // cannot be read as UTF-8 text.
  if (const auto text =
          WbString::stringWithContentsOfFile(versionPath, WbUTF8StringEncoding, nullptr)) {
    return {true, text->intValue()};
  }
  if (!fileManager.fileExistsAtPath(versionPath)) return {};
  return {true, 0};
}

void removeStrayAtomicWriteTemporaries(WbFileManager& fileManager, const WbString& directory) {
  const auto names = fileManager.contentsOfDirectoryAtPath(directory, nullptr);
  if (!names) return;
  for (const WbString& name : *names) {
    if (wb::isAtomicWriteTemporary(name.fileSystemRepresentation())) {
      fileManager.removeItemAtPath(directory.stringByAppendingPathComponent(name), nullptr);
    }
  }
}
