/*
 * Resolves the links in a path's directory part, then appends the last component unresolved.
 */
#include "corvane/KVRResolvedPath.h"

#include "base/WbFileIO.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbResolvedPath.h"

namespace kvr {

std::optional<std::string> withResolvedDirectory(std::string_view path, int& error) {
  const auto [directory, name] = wb::splitParentAndName(std::string(path));
  std::optional<std::string> resolved = wb::resolvedPath(directory);
  if (!resolved) {
    error = errno;
    return std::nullopt;
  }
  // The root already ends in a slash, so /a stays /a rather than //a.
  if (resolved->back() != '/') *resolved += '/';
  *resolved += name;
  return resolved;
}

}  // namespace kvr
