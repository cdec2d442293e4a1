#pragma once

#include "base/WbFileManager.h"
#include "datadir/Store.h"

// Carries the store's palimo.adminarchive into its admin.syncdb and moves it
// to schemas.adminarchive. Answers YES; raises when the archive exists but
// cannot be read.
bool importOldAdminArchive(const Store& store, WbFileManager& files);
