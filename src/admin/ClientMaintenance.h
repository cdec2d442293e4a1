#pragma once

#include "datadir/DryRunRecorder.h"
#include "datadir/Store.h"

// Client identifiers of the retired vendor start with this.
inline constexpr char PalimoClientPrefix[] = "com.palimo.";

// Both work in one transaction on the store's admin database;
// markClientsForRefresh answers YES, or NO, touching nothing, when the store
// has no admin database. With a dry run's recorder, the database is read only
// and each client the pass would change is recorded instead.
void unregisterPalimoClients(const Store& store, DryRunRecorder* dryRun = nullptr);
bool markClientsForRefresh(const Store& store, DryRunRecorder* dryRun = nullptr);
