#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/WbExport.h"
#include "base/WbUniqueFd.h"

namespace wb {
// Opens a regular file for reading; a FIFO, device or directory at the path
// is refused (errno EINVAL or EISDIR) rather than read or waited on.
WB_EXPORT UniqueFd openRegularFileForReading(const std::string& path);
// Everything up to the end of the file; nothing on a read error (errno set).
WB_EXPORT std::optional<std::string> readToEnd(int fd);
// The whole of a regular file, or nothing (errno set).
WB_EXPORT std::optional<std::string> readRegularFile(const std::string& path);
// Writes all of bytes, retrying short and interrupted writes.
WB_EXPORT bool writeAll(int fd, std::string_view bytes);
}  // namespace wb
