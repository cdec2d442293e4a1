#pragma once

#include "base/WbFileManager.h"
#include "base/WbString.h"

// Tells the handler of every file that removing the path would delete, and
// deletes nothing: it is the removal's own walk over a file manager that
// only pretends to unlink, so the count follows the removal's rules (no link
// followed, no other mount entered, directories not counted as files).
void countRemoval(const WbString& path, WbFileManagerHandler& handler);
