#pragma once

#include "base/WbFileManager.h"
#include "base/WbString.h"

// Removes the path, or moves what is left to "<path>.<unique>" (the kept
// part of a long name shortened so that the new name fits); raises
// WbDestinationInvalidException when neither works. A path that another
// process removed meanwhile is no failure. The handler hears of every file
// the removal deletes.
void removeOrRenameOutOfTheWay(WbFileManager& files, const WbString& path,
                               WbFileManagerHandler* handler = nullptr);
