#pragma once

#include "datadir/RunEffects.h"
#include "datadir/Store.h"

// Client identifiers of the retired vendor start with this.
inline constexpr char PalimoClientPrefix[] = "com.palimo.";

// Both work in one transaction on the store's admin database;
// markClientsForRefresh answers YES, or NO, touching nothing, when the store
// has no admin database. The database and each client's change come from
// the run's effects: a dry run's record reads the database only and records
// the changes instead.
void unregisterPalimoClients(const Store& store, RunEffects& effects);
bool markClientsForRefresh(const Store& store, RunEffects& effects);
