#pragma once

#include "base/WbFileManager.h"
#include "base/WbString.h"

// The schema version stored in "data.version".
struct StoredVersion {
  bool fileExists = false;
  // -1 without a file; the text's leading integer otherwise, 0 for a file
  // that is not UTF-8 text, not a regular file, or does not begin with a
  // number.
  int value = -1;
};

// Raises WbDestinationInvalidException when the file exists but cannot be
// read (an I/O error, no permission): the version is then unknown, and
// taking it for 0 would wipe a sound store.
[[nodiscard]] StoredVersion readStoredVersion(const WbString& versionPath);

// Removes what killed atomic writes of the store's own files left in the
// directory, so that none pile up. Only regular files named after a file the
// run writes atomically are removed, and only in a store: a directory that is
// not one may hold files of that shape that belong to someone.
void removeStrayAtomicWriteTemporaries(WbFileManager& fileManager, const WbString& directory);
