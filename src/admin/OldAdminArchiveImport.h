#pragma once

#include "base/WbFileManager.h"
#include "datadir/DryRunRecorder.h"
#include "datadir/Store.h"

// Carries the store's palimo.adminarchive into its admin.syncdb and moves it
// to schemas.adminarchive; nothing when there is no archive. Raises when the
// archive exists but cannot be read. With a dry run's recorder (which is then `files`), the
// archive is read and checked all the same, and the import is recorded.
void importOldAdminArchive(const Store& store, WbFileManager& files,
                           DryRunRecorder* dryRun = nullptr);
