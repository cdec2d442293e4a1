#pragma once

#include "base/WbDirectoryHandle.h"
#include "base/WbFileManager.h"
#include "base/WbString.h"

// Removes the entry of the directory, or moves what is left to
// "<name>.<unique>" beside it (the kept part of a long name shortened so
// that the new name fits); raises WbDestinationInvalidException when neither
// works. An entry that another process removed meanwhile is no failure. A
// removal that a requested stop cut short raises RunStopped instead of
// moving anything. The handler hears of every file the removal deletes.
void removeOrRenameOutOfTheWay(WbFileManager& files, const WbDirectoryHandle& directory,
                               const WbString& name, WbFileManagerHandler* handler = nullptr);
