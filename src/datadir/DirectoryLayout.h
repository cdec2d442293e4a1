#pragma once

#include "base/WbFileManager.h"
#include "datadir/Store.h"

// The data directory with its ClientsWithChanges and client directories,
// each made 0700 when missing; raises WbDestinationInvalidException when one
// cannot be made.
void createDataDirectoryLayout(const Store& store, WbFileManager& files);
