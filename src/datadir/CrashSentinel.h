#pragma once

#include "base/WbFileManager.h"
#include "datadir/Store.h"

// The crash sentinel: an empty file that exists while a run works on the
// store, so that the next run can tell that this one did not finish.

// YES when a sentinel is there: a run began work on the store and did not
// come to its end.
[[nodiscard]] bool crashSentinelExists(const Store& store, WbFileManager& files);
// YES when the sentinel already existed; otherwise creates it (quietly not,
// when the directory does not exist) and answers NO. Called where a run's
// work on the store begins.
[[nodiscard]] bool testAndCreateCrashSentinel(const Store& store, WbFileManager& files);
// YES when no sentinel is left (removed, or none was there); NO with errno
// set when one stays, which the next run would take for a crash.
[[nodiscard]] bool removeCrashSentinel(const Store& store, WbFileManager& files);
