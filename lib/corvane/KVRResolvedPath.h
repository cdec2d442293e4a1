#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvr {

// The path with the directory that holds its last component resolved
// (realpath) and that component kept as it is. SQLite's NOFOLLOW refuses a
// link anywhere in a path, while a store reached through a link of the
// user's own is still the store: opened by this path, only a link inside the
// store is refused. Nothing, with the errno, when the directory cannot be
// resolved.
[[nodiscard]] std::optional<std::string> withResolvedDirectory(std::string_view path, int& error);

}  // namespace kvr
