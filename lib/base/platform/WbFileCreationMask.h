#pragma once

#include "base/WbExport.h"

namespace wb {

// From now on, what the process creates (directories, files, SQLite's
// journals) gives no access to anyone but its owner, whatever it asks for
// (the file-creation mask 077 on POSIX). Called once, before a run creates
// anything.
WB_EXPORT void restrictNewItemsToOwner();

}  // namespace wb
