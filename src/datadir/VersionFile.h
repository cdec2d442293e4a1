#pragma once

#include <optional>
#include <string>

#include "datadir/SchemaVersion.h"
#include "datadir/Store.h"

// The schema version stored in "data.version".
struct StoredVersion {
  bool fileExists = false;
  // -1 without a file; the text's leading integer otherwise, 0 for a file
  // that is not UTF-8 text, not a regular file, or does not begin with a
  // number.
  SchemaVersion value = -1;
  // The bytes read (cut at the read limit) when the file is a regular file
  // of its own; nothing without one, or when a link led to the text.
  std::optional<std::string> ownText;
};

// Raises WbDestinationInvalidException when the file exists but cannot be
// read (an I/O error, no permission): the version is then unknown, and
// taking it for 0 would wipe a sound store.
[[nodiscard]] StoredVersion readStoredVersion(const Store& store);
// Writes the version durably and atomically, as the text "%ld" makes of it;
// NO with errno set when any step failed. `current` is what
// readStoredVersion answered for the file as it is now: a file that holds
// exactly that text already is left as it is, since rewriting it would only
// cost two fsyncs and change its inode.
[[nodiscard]] bool writeStoredVersion(const Store& store, SchemaVersion version,
                                      const StoredVersion& current);
// Whether the file, as read, is a regular file of its own holding exactly
// the text of that version.
[[nodiscard]] bool holdsExactly(const StoredVersion& current, SchemaVersion version);
