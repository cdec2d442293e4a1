#pragma once

#include <vector>

#include "base/WbString.h"

// Empties DataDirectory down to its keep-list and re-creates it.
void whackDataDirectory(bool full);
// Thins the client states under DataDirectory/clientdata.
void thinClientStates(const std::vector<WbString>& keepList);
