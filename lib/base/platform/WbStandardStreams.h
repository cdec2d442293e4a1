#pragma once

#include <string>
#include <string_view>

#include "base/WbExport.h"

// The process's standard output and error, written whole.
namespace wb {

// Writes all of the text on standard output; NO when it could not be
// written whole (a full disk, a closed pipe), with the reason in *reason:
// the system's text on POSIX, the error's number on Windows, whose text is
// in the user's language and the console's code page.
[[nodiscard]] WB_EXPORT bool writeToStandardOutput(std::string_view text, std::string* reason);

// Writes all of the text on standard error, allocating nothing, so that it
// serves when even a report could not be made; NO when it could not.
WB_EXPORT bool writeToStandardError(std::string_view text) noexcept;

}  // namespace wb
