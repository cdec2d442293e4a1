#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/CorvaneFixtures.h"

namespace e2e_test {

// The clients of the store fixture, in the order they were registered.
std::vector<testing_support::AdminClient> fixtureClients();
// The data classes the fixture's clients name.
std::vector<std::string> fixtureDataClasses();

// What the fixture store's admin database holds.
testing_support::AdminDatabase fixtureAdminDatabase();

// The fixture store's admin database as a writer killed mid-transaction
// leaves it: changed pages in the file, a hot journal beside it that rolls
// it back to fixtureAdminDatabase().
void leaveHotJournal(const std::string& store);
// The fixture store's admin database in WAL mode, cleanly closed (no "-wal"
// or "-shm" left).
void switchToWal(const std::string& store);

// The top-level entries of a store rebuilt from version 0 after a full wipe
// (without "data.version", which only the migration writes).
inline const std::vector<std::string> kRebuiltEntries{"ClientsWithChanges", "Contents",
                                                      "clientdata", "corvane.log"};

// A populated store: an admin database with the fixture's clients and two
// unresolved conflicts, client states to thin, truth segments, the schema
// archive, an old Palimo archive, the log, "Contents", "cleanup.time",
// "conflict.count", a stray file, and "data.version" holding versionText
// (no file for nothing).
void writeStore(const std::string& directory, const std::optional<std::string>& versionText);

// The populated store with fileCount more files spread over directories of
// a hundred under TFSM (what a large wipe spends its time on).
void writeLargeStore(const std::string& directory, const std::string& versionText, int fileCount);

// Rows of a one-column query, as text.
std::vector<std::string> queryColumn(const std::string& databasePath, const std::string& sql);

// Every path below the directory with a digest of each file's bytes, so a
// comparison sees both the entries and their contents.
std::vector<std::string> snapshot(const std::string& directory);
// The same walk recording what any change would touch: each entry's type and
// permissions, a file's size, modification time and (up to 1 MiB) digest, a
// directory's modification time, a link's target.
std::vector<std::string> detailedSnapshot(const std::string& directory);

}  // namespace e2e_test
