#pragma once

// The tool routine: options, data directory, crash check, migration. The
// arguments are the command line the host split and converted, the
// program's own name first; the answer is the exit status of every path.
int toolMain(int argc, const char* const* argv);
