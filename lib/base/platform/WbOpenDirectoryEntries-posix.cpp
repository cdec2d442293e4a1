#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "base/WbUniqueFd.h"
#include "base/platform/WbOpenDirectoryEntries.h"

namespace wb {
namespace {
constexpr std::string_view kOpenDirectories = "/proc/self/fd/";
}  // namespace

std::string pathThroughOpenDirectory(const WbDirectoryHandle& directory, std::string_view name) {
  return std::string(kOpenDirectories) + std::to_string(directory.descriptor()) + "/" +
         std::string(name);
}

bool isPathThroughOpenDirectory(std::string_view path) {
  if (!path.starts_with(kOpenDirectories)) return false;
  path.remove_prefix(kOpenDirectories.size());
  const std::size_t slash = path.find('/');
  if (slash == 0 || slash == std::string_view::npos ||
      !std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(slash),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string_view file = path.substr(slash + 1);
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos;
}

int createEmptyFileAt(const WbDirectoryHandle& directory, std::string_view name,
                      WbPermissions permissions) {
  const UniqueFd made(::openat(directory.descriptor(), std::string(name).c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
  return made ? 0 : errno;
}

}  // namespace wb
