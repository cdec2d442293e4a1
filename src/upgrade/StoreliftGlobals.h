#pragma once

#include "base/WbString.h"

// The one schema version a run writes.
inline constexpr long CurrentSchemaVersion = 88;

// Set once by toolMain before anything is logged, read by everything after.
extern WbString DataDirectory;
// While set, forceFreshInstall and resetDataDirectory do nothing and answer -1.
extern bool WhackNot;
// Set by a wipe that could not list the data directory and so removed
// nothing: the run goes on, but must not record that it reached the current
// version.
extern bool DataDirectoryLeftUnwiped;
