#pragma once

#include "upgrade/ToolRun.h"

// Whether the rebuild loads an admin database that was already in the store
// (a reset that sent its clients into a refresh) or leaves it be.
enum class AdminDatabaseLoad { Skip, LoadExisting };

// Lays out the store, imports an old admin archive when there is no admin
// database, and with LoadExisting creates the truth segments of the existing
// database's data classes: the store is then at CurrentSchemaVersion. Raises
// when a step fails.
void upgradeFromVersion0ToVersionX(ToolRun& run, AdminDatabaseLoad load);
