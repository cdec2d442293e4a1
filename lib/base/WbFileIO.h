#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "base/WbExport.h"
#include "base/WbUniqueFd.h"

namespace wb {
// The whole of a regular file, or nothing (errno set); a FIFO, device or
// directory at the path is refused (EINVAL or EISDIR) rather than read or
// waited on.
WB_EXPORT std::optional<std::string> readRegularFile(const std::string& path);
// Like readRegularFile, but no more than the first `limit` bytes. Without
// followLink, a symbolic link at the path is refused with ELOOP.
WB_EXPORT std::optional<std::string> readRegularFilePrefix(const std::string& path,
                                                           std::size_t limit,
                                                           bool followLink = true);
// The same for the entry `name` of an open directory.
WB_EXPORT std::optional<std::string> readRegularFilePrefixAt(const WbDirectoryHandle& directory,
                                                             std::string_view name,
                                                             std::size_t limit,
                                                             bool followLink = true);
// Passes fd on when it is open on a regular file; otherwise closes it and
// answers an empty one with errno EISDIR for a directory, EINVAL for
// anything else. An empty fd is passed on with errno untouched.
WB_EXPORT UniqueFd keepIfRegularFile(UniqueFd fd);
// Writes all of bytes, retrying short and interrupted writes.
WB_EXPORT bool writeAll(int fd, std::string_view bytes);

// A path split at its last slash: the parent is "." for a bare name and "/"
// for an item at the root; the name is empty when the path ends in a slash.
struct ParentAndName {
  std::string parent;
  std::string name;
};
WB_EXPORT ParentAndName splitParentAndName(const std::string& path);
}  // namespace wb
