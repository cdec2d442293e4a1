#pragma once

#include "base/WbExport.h"

namespace wb {
// rename(2) that never replaces an existing destination, not even an empty
// directory or a dangling link. Answers 0 or an errno value; fails across
// file systems (EXDEV) rather than copying.
WB_EXPORT int moveWithoutReplacing(const char* source, const char* destination);
// The same within one open directory, both names being entries of it.
WB_EXPORT int moveWithoutReplacingAt(int directoryFd, const char* source, const char* destination);

// The same built from link(2) and mkdir(2), for file systems that refuse
// renameat2's RENAME_NOREPLACE: the destination name is claimed first by an
// operation that fails when it exists, and only then is the item put there.
WB_EXPORT int moveWithoutReplacingByClaimingAt(int directoryFd, const char* source,
                                               const char* destination);
}  // namespace wb
