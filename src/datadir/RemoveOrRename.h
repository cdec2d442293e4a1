#pragma once

#include "base/WbString.h"

// Removes the path, or moves what is left to "<path>.<unique>"; raises
// WbDestinationInvalidException when neither works.
void removeOrRenameOutOfTheWay(const WbString& path);
