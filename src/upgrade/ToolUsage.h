#pragma once

#include "base/WbString.h"

// Write the short usage text, or the version line, on standard output;
// NO when it could not be written (a full disk, a closed pipe).
[[nodiscard]] bool printToolUsage();
[[nodiscard]] bool printToolVersion();
// The usage error's line and the pointer to --help, on standard error.
void printUsageError(const WbString& message);
