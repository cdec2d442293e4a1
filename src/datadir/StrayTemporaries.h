#pragma once

#include "base/WbFileManager.h"
#include "datadir/Store.h"

// Removes what killed atomic writes of the store's own files left in the
// data directory, so that none pile up. Only regular files named after a
// file the run writes atomically are removed, and only in a store: a
// directory that is not one may hold files of that shape that belong to
// someone.
void removeStrayAtomicWriteTemporaries(const Store& store, WbFileManager& files);
