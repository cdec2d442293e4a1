#include "corvane/KVRResolvedPath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kvr {
namespace {

struct FreeDeleter {
  void operator()(char* memory) const noexcept { std::free(memory); }
};

}  // namespace

std::optional<std::string> withResolvedDirectory(std::string_view path, int& error) {
  const std::size_t slash = path.rfind('/');
  std::string directory = ".";
  if (slash == 0) {
    directory = "/";
  } else if (slash != std::string_view::npos) {
    directory = std::string(path.substr(0, slash));
  }
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::unique_ptr<char, FreeDeleter> real(::realpath(directory.c_str(), nullptr));
  if (!real) {
    error = errno;
    return std::nullopt;
  }
  std::string resolved = real.get();
  if (resolved.back() != '/') resolved += '/';
  resolved += name;
  return resolved;
}

}  // namespace kvr
