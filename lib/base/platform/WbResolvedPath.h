#pragma once

#include <optional>
#include <string>

#include "base/WbExport.h"

namespace wb {

// The absolute path of what the path leads to, with every link on the way
// resolved and no "." or ".." left (realpath); nothing, with errno set, when
// it cannot be resolved.
WB_EXPORT std::optional<std::string> resolvedPath(const std::string& path);

}  // namespace wb
