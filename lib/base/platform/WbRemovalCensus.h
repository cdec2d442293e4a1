#pragma once

#include "base/WbExport.h"
#include "base/WbFileManager.h"
#include "base/WbString.h"

namespace wb {

// Tells the handler of every file that removing the path would delete, and
// deletes nothing: it is the removal's own walk over a file manager that
// only pretends to unlink, so the count follows the removal's rules (no link
// followed, no other mount entered, directories not counted as files).
WB_EXPORT void countRemovalAtPath(const WbString& path, WbFileManagerHandler& handler);

}  // namespace wb
