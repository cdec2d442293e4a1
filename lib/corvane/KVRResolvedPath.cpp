/*
 * Resolves links in a path's parent directory but leaves the last component untouched, so that
 * component need not exist.
 */
#include "corvane/KVRResolvedPath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/WbFileIO.h"

namespace kvr {
namespace {

struct FreeDeleter {
  void operator()(char* memory) const noexcept { std::free(memory); }
};

}  // namespace

std::optional<std::string> withResolvedDirectory(std::string_view path, int& error) {
  const auto [directory, name] = wb::splitParentAndName(std::string(path));
  const std::unique_ptr<char, FreeDeleter> real(::realpath(directory.c_str(), nullptr));
  if (!real) {
    error = errno;
    return std::nullopt;
  }
  std::string resolved = real.get();
  // Only the root resolves to a path that already ends in a slash; without this test "/" and "x"
  // would join as "//x".
  if (resolved.back() != '/') resolved += '/';
  resolved += name;
  return resolved;
}

}  // namespace kvr
