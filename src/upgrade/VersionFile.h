#pragma once

#include "base/WbFileManager.h"
#include "base/WbString.h"

// The schema version stored in "data.version".
struct StoredVersion {
  bool fileExists = false;
  // -1 without a file; the text's leading integer otherwise, 0 for a file
  // that cannot be read as UTF-8 or does not begin with a number.
  int value = -1;
};

StoredVersion readStoredVersion(WbFileManager& fileManager, const WbString& versionPath);

// Removes what killed atomic writes left in the directory, so that no run
// ever mistakes them for store entries and none pile up.
void removeStrayAtomicWriteTemporaries(WbFileManager& fileManager, const WbString& directory);
