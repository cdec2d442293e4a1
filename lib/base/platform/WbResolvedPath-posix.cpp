/*
 * Wraps realpath, which allocates its own result when given a null buffer.
 */
#include <cstdlib>
#include <memory>

#include "base/platform/WbResolvedPath.h"

namespace wb {
namespace {

struct FreeDeleter {
  void operator()(char* memory) const noexcept { std::free(memory); }
};

}  // namespace

std::optional<std::string> resolvedPath(const std::string& path) {
  const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
  // The deleter is not run on a null pointer, so realpath's errno reaches the caller.
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace wb
