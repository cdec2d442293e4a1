#pragma once

#include <string_view>

// Writes a report on standard output. When it cannot be written whole (a
// full disk, a closed pipe), says so on standard error as
// "storelift: write error: <reason>" and answers NO: a script that reads the
// report must never take a cut one for the whole.
[[nodiscard]] bool writeToStandardOutput(std::string_view text);
