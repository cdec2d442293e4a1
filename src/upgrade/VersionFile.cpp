#include "upgrade/VersionFile.h"

#include "base/WbAtomicWrite.h"

StoredVersion readStoredVersion(WbFileManager& fileManager, const WbString& versionPath) {
  if (!fileManager.fileExistsAtPath(versionPath)) return {};
  const auto text = WbString::stringWithContentsOfFile(versionPath, WbUTF8StringEncoding, nullptr);
  return {true, text ? text->intValue() : 0};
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
