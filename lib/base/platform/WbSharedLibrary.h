#pragma once

#include "base/WbExport.h"

// Shared libraries opened at run time rather than linked.
namespace wb {

struct SharedLibrary;

// Opens the library by its file name, binding all of its symbols now and
// keeping them to itself; nothing when it cannot be opened
// (sharedLibraryError says why). A library opened here is never closed.
WB_EXPORT SharedLibrary* openSharedLibrary(const char* fileName);
// The address of the symbol; nothing when the library lacks it
// (sharedLibraryError says why) or it is itself a null pointer (then
// sharedLibraryError has nothing to say).
WB_EXPORT void* sharedLibrarySymbol(SharedLibrary* library, const char* name);
// The reason for the last failure of either call; nothing once told, or
// when there was no failure.
WB_EXPORT const char* sharedLibraryError();

}  // namespace wb
