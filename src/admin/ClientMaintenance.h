#pragma once

#include "base/WbString.h"

// Client identifiers of the retired vendor start with this.
inline constexpr char PalimoClientPrefix[] = "com.palimo.";

bool unregisterPalimoClients();
bool markClientsForRefresh();
