#pragma once

#include <cstdint>

// The exit status of a run that a failure ended before the tool routine
// could answer: the host's last layers answer it (host/YSMainInternal), and
// a dry run reports it for a failure that would reach them.
inline constexpr std::int32_t kToolFailureStatus = 2147483647;

// The tool routine: options, data directory, crash check, migration. The
// arguments are the command line the host split and converted, the
// program's own name first; the answer is the exit status of every path.
int toolMain(int argc, const char* const* argv);
