#pragma once

// The platform's error codes. Every operation of the platform layer that
// fails says why with one of the standard error names (ENOENT, ENOTDIR,
// EEXIST, ELOOP, EXDEV, ...), in errno or as its answer: a POSIX
// implementation passes its system's values on, another one maps its own
// into these. Code above the platform reads and compares them, and sets
// errno only to pass on a reason it was told; it never takes one from a
// system call of its own.
#include <cerrno>
