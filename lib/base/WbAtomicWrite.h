#pragma once

#include <string>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "base/WbExport.h"

namespace wb {
// Writes bytes to a temporary file in the target's directory, fsyncs it,
// renames it over the target and fsyncs the directory. A reader sees the old
// or the new content; a crash after the call returned loses nothing. Leftover
// temporaries of killed writers carry a recognisable name (see
// isAtomicWriteTemporary) so later runs can clean them up.
WB_EXPORT bool writeFileAtomically(const std::string& path, std::string_view bytes);
// The same for the entry `name` of an open directory, whatever its path
// leads to meanwhile.
WB_EXPORT bool writeFileAtomicallyAt(const WbDirectoryHandle& directory, std::string_view name,
                                     std::string_view bytes);
WB_EXPORT bool isAtomicWriteTemporary(std::string_view fileName);
// Whether fileName is a temporary that a write of targetName (a bare file
// name) would have made.
WB_EXPORT bool isAtomicWriteTemporaryOf(std::string_view fileName, std::string_view targetName);
}  // namespace wb
