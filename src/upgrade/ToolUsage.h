#pragma once

#include "base/WbString.h"

// Write the short usage text, or the version with its copyright and
// licence, on standard output; NO when it could not be written (a full disk,
// a closed pipe), which standard error is then told.
[[nodiscard]] bool printToolUsage();
[[nodiscard]] bool printToolVersion();
// The usage error as one line on standard error, with the pointer to
// --help; the message quotes words already escaped for display.
void printUsageError(const WbString& message);
