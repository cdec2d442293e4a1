/*
 * Counts the unresolved rows of the admin database's conflicts table, writes the number to
 * conflict.count and posts a change notification. Both public counts go through
 * unresolvedConflictCount, which opens the database anew on each call, and differ only in the open
 * flags. A held directory handle serves the read and the write alike, so both reach the same
 * directory. Writing and posting are separate steps that the caller puts in order.
 */
#include "corvane/KVRConflictManager.h"

#include <string>

#include "base/WbAtomicWrite.h"
#include "base/platform/WbDistributedNotificationCenter.h"
#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRException.h"
#include "corvane/KVRSqlite.h"

// constinit rules out initialisation at run time, so other static objects can use these names
// while they are being constructed.
constinit const WbString PalimoConflictsChangedNotification{
    WbString::Literal{u"PalimoConflictsChangedNotification"}};
constinit const WbString KVRConflictsChangedNotification{
    WbString::Literal{u"KVRConflictsChangedNotification"}};

namespace {

constexpr const char* kCountFileName = "conflict.count";

// Read-write without CREATE, so a hot journal is rolled back rather than
// refused, and a missing database is never made.
std::int64_t unresolvedConflictCount(const kvr::AdminDatabaseName& database,
                                     int flags = SQLITE_OPEN_READWRITE) {
  auto db = kvr::openAdminDatabase(database, flags);
  // A missing database counts as no conflicts, so updateCountFile writes 0. One that cannot be
  // opened raises instead, and the old count file stays.
  if (!db) return 0;
  // Asked first because preparing the count below would fail on a database without the table.
  kvr::sql::Statement table(
      db.get(), "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'conflicts'");
  if (!table.step()) return 0;
  kvr::sql::Statement count(db.get(), "SELECT count(*) FROM conflicts WHERE resolved = 0");
  return count.step() ? count.columnInt64(0) : 0;
}

}  // namespace

KVRConflictManager::KVRConflictManager(const WbString& dataDirectory,
                                       std::uint64_t /*lastSyncedGeneration*/)
    : dataDirectory_(dataDirectory) {}

// With a handle held, the path taken here serves only the text of a failed write.
KVRConflictManager::KVRConflictManager(const WbDirectoryHandle& dataDirectory,
                                       std::uint64_t /*lastSyncedGeneration*/)
    : dataDirectory_(dataDirectory.path()), heldDirectory_(dataDirectory) {}

KVRConflictManager::~KVRConflictManager() = default;

kvr::AdminDatabaseName KVRConflictManager::adminDatabase() const {
  return heldDirectory_ ? kvr::AdminDatabaseName::inOpenDirectory(*heldDirectory_)
                        : kvr::AdminDatabaseName::inDirectoryAtPath(dataDirectory_);
}

void KVRConflictManager::updateCountFile() {
  const std::int64_t count = unresolvedConflictCount(adminDatabase());
  const WbString countFile = dataDirectory_.stringByAppendingPathComponent(kCountFileName);
  // The content is the bare decimal number: three unresolved conflicts give "3".
  const bool written =
      heldDirectory_
          ? wb::writeFileAtomicallyAt(*heldDirectory_, kCountFileName, std::to_string(count))
          : wb::writeFileAtomically(countFile.fileSystemRepresentation(), std::to_string(count));
  if (!written) {
    KVRException::raise("KVRConflictCountException", "can't write the conflict count to %@",
                        countFile);
  }
}

std::int64_t KVRConflictManager::unresolvedConflictCountReadOnly() const {
  // A read-only connection cannot roll back a hot journal, so this can raise where updateCountFile
  // would recover and count.
  return unresolvedConflictCount(adminDatabase(), SQLITE_OPEN_READONLY);
}

// The notification carries no count, so updateCountFile has to run first if listeners are to find
// the new number in the file.
void KVRConflictManager::postConflictsChangedDistributedNotification() {
  WbDistributedNotificationCenter::defaultCenter().postNotificationName(
      KVRConflictsChangedNotification, nullptr, nullptr, 0);
}

WbString KVRConflictManager::className() const { return "KVRConflictManager"; }
