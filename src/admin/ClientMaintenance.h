#pragma once

#include "base/WbString.h"

// Client identifiers of the retired vendor start with this.
extern const WbString PalimoClientPrefix;  // "com.palimo."

bool unregisterPalimoClients();
bool markClientsForRefresh();
