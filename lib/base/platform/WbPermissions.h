#pragma once

#include <cstdint>

#include "base/WbCollections.h"
#include "base/WbExport.h"

// Access to what the tool makes, as the platform stores it: the POSIX mode
// bits, which a second platform maps to its own access rules. The tool
// gives its own directories and files owner-only access.
using WbPermissions = std::uint32_t;

// Only the owner may list, enter and change it.
inline constexpr WbPermissions WbOwnerOnlyDirectoryPermissions = 0700;
// Only the owner may read and write it.
inline constexpr WbPermissions WbOwnerOnlyFilePermissions = 0600;

// Attributes for WbFileManager's createDirectory* calls that make every
// directory owner-only; made on first use, never at library load.
WB_EXPORT const WbDictionary& WbOwnerOnlyDirectoryAttributes();
