/*
 * Forwards to wb's standard-error terminal check and a directory handle's descriptor.
 */
#pragma once

#include <cerrno>
#include "base/platform/WbErrorCodes.h"

inline bool isTerminal() { return wb::standardErrorIsATerminal(); }
inline int lookAt(const WbDirectoryHandle& directory) { return directory.descriptor(); }
