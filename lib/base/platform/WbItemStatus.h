#pragma once

#include <cstdint>
#include <optional>

#include "base/WbExport.h"

// A look at an item by its path, for what checks a path the way a library
// that works by path (SQLite) will then open it.
namespace wb {

struct ItemStatus {
  enum class Kind { Regular, Directory, SymbolicLink, Other };
  Kind kind = Kind::Other;
  std::int64_t size = 0;
};

// The item at the path; with followLinks, the one a link there leads to.
// Nothing, with errno set, when there is none or it cannot be looked at.
WB_EXPORT std::optional<ItemStatus> statusOfItemAtPath(const char* path, bool followLinks);

}  // namespace wb
