#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/WbString.h"

namespace wb {
// At most the first `limit` bytes of the application's preferences file,
// with where it is in `path` (for messages); nothing when there is no such
// file or it cannot be read. `application` is a single path component.
std::optional<std::string> readPreferencesFile(const WbString& application, std::size_t limit,
                                               std::string& path);
}  // namespace wb
