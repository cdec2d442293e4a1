#pragma once

#include <string>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "base/WbExport.h"
#include "base/platform/WbPermissions.h"

// Entries of an open directory for what the file manager does not do.
namespace wb {

// A path that leads to the entry of the open directory through the
// directory's descriptor (/proc/self/fd/N/name), for a library that opens
// files only by path (SQLite). The kernel leads the descriptor's link to
// the open directory itself, whatever its path names by then. It serves
// only while the handle is open.
WB_EXPORT std::string pathThroughOpenDirectory(const WbDirectoryHandle& directory,
                                               std::string_view name);
// YES for a path of that form: one entry name, neither "." nor "..", after
// a descriptor's number.
WB_EXPORT bool isPathThroughOpenDirectory(std::string_view path);

// Creates the entry as an empty regular file with the permissions (narrowed
// by the file-creation mask), never through a link at the name: 0 when it
// was made, EEXIST when anything is there already, else the error.
WB_EXPORT int createEmptyFileAt(const WbDirectoryHandle& directory, std::string_view name,
                                WbPermissions permissions);

}  // namespace wb
