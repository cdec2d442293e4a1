#pragma once

#include <vector>

#include "base/WbString.h"

// DataDirectory/TFSM and one directory per data class name; raises
// WbDestinationInvalidException when one cannot be made or a name is not a
// single path component.
void createTruthSegmentDirectories(const std::vector<WbString>& dataClassNames);
