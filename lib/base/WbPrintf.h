#pragma once

#include <cstdarg>
#include <string>

#include "base/WbExport.h"

namespace wb {
// The C library's printf formatting into a string of whatever length it
// needs; empty when the format cannot be applied.
WB_EXPORT std::string formatPrintf(const char* format, va_list arguments);
}  // namespace wb
