/*
 * Builds handles as a pair of shared descriptors, the directory itself and the top of its tree, so
 * that mount checks made far below can still compare against the top.
 */
#include "base/WbDirectoryHandle.h"

#include <fcntl.h>

std::optional<WbDirectoryHandle> WbDirectoryHandle::openTreeAtPath(const WbString& path) {
  wb::UniqueFd directory(
      ::open(path.fileSystemRepresentation().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return std::nullopt;
  return forOpenTree(std::move(directory), path);
}

WbDirectoryHandle WbDirectoryHandle::forOpenTree(wb::UniqueFd directory, WbString path) {
  auto shared = std::make_shared<const wb::UniqueFd>(std::move(directory));
  return {shared, shared, std::move(path), 0};
}

WbDirectoryHandle WbDirectoryHandle::unopened(WbString path, int error) {
  return {{}, {}, std::move(path), error};
}

WbDirectoryHandle WbDirectoryHandle::child(wb::UniqueFd directory, const WbString& name) const {
  // Sharing tree_ keeps the top's descriptor open even after the parent handle is gone.
  return {std::make_shared<const wb::UniqueFd>(std::move(directory)), tree_, pathOf(name), 0};
}
