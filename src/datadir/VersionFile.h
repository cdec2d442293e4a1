#pragma once

#include "datadir/Store.h"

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
[[nodiscard]] StoredVersion readStoredVersion(const Store& store);
// Writes the version durably and atomically, as the text "%ld" makes of it;
// NO with errno set when any step failed.
[[nodiscard]] bool writeStoredVersion(const Store& store, long version);
