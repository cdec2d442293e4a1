#pragma once

#include "datadir/Store.h"

// Client identifiers of the retired vendor start with this.
inline constexpr char PalimoClientPrefix[] = "com.palimo.";

// Both work in one transaction on the store's admin database and answer YES;
// markClientsForRefresh answers NO, touching nothing, when the store has no
// admin database.
bool unregisterPalimoClients(const Store& store);
bool markClientsForRefresh(const Store& store);
