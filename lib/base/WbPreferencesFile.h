#pragma once

#include <optional>
#include <string>

#include "base/WbString.h"

namespace wb {
// The bytes of the application's preferences file; nothing when there is
// no such file or it cannot be read. `application` is a single path
// component.
std::optional<std::string> readPreferencesFile(const WbString& application);
}  // namespace wb
