/*
 * Runs updateCountFile on a temporary data directory and compares the text it leaves in
 * conflict.count, with conflicts present, without a database and without a conflicts table.
 */
#include <gtest/gtest.h>

#include "corvane/KVRConflictManager.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace corvane_test {
namespace {

std::string countAfterUpdate(const TempDir& dir) {
  KVRConflictManager(WbString(dir.path()), 0).updateCountFile();
  return readFile(dir / "conflict.count");
}

// Only rows with resolved equal to 0 count, so the 1 and the 2 are left out and one row each of a
// and b gives 2. The old 41 must be replaced, not added to.
TEST(ConflictManagerTest, CountsUnresolvedConflicts) {
  TempDir dir;
  writeAdminDatabase(dir / "admin.syncdb", {});
  {
    TestDatabase db(dir / "admin.syncdb", false);
    db.exec(
        "INSERT INTO conflicts (client_id, resolved) VALUES ('a', 0), ('a', 1), ('b', 0),"
        " ('c', 2)");
  }
  writeFile(dir / "conflict.count", "41");
  EXPECT_EQ(countAfterUpdate(dir), "2");
}

TEST(ConflictManagerTest, WithoutADatabaseTheCountIsZeroAndNoDatabaseIsMade) {
  TempDir dir;
  EXPECT_EQ(countAfterUpdate(dir), "0");
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"conflict.count"}));
}

TEST(ConflictManagerTest, WithoutAConflictsTableTheCountIsZero) {
  TempDir dir;
  {
    TestDatabase db(dir / "admin.syncdb");
    db.exec("CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL)");
  }
  EXPECT_EQ(countAfterUpdate(dir), "0");
}

}  // namespace
}  // namespace corvane_test
