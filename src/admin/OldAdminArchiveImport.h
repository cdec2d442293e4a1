#pragma once

#include "base/WbFileManager.h"
#include "datadir/RunEffects.h"
#include "datadir/Store.h"

// Carries the store's palimo.adminarchive into its admin.syncdb and moves it
// to schemas.adminarchive; nothing when there is no archive. Raises when the
// archive exists but cannot be read. The archive is read and checked on
// every run; the import and the move go through the run's effects and their
// file manager, so a dry run's record takes them down instead.
void importOldAdminArchive(const Store& store, RunEffects& effects);
