#pragma once

#include "base/WbFileManager.h"
#include "datadir/Store.h"

// The data directory with its ClientsWithChanges and client directories,
// each made 0700 when missing; raises WbDestinationInvalidException when one
// cannot be made.
void createDataDirectoryLayout(const Store& store, WbFileManager& files);
// YES when the store's directory is there: the one the run holds, or, for a
// store that was not there to be opened, one made 0700 at its path with its
// parents, quietly.
[[nodiscard]] bool ensureStoreDirectoryExists(const Store& store, WbFileManager& files);
