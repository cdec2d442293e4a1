#include "upgrade/RealRunEffects.h"

#include <cstring>
#include <span>

#include "admin/PlainAdminArchive.h"
#include "base/platform/WbAccount.h"
#include "base/platform/WbDistributedNotificationCenter.h"
#include "corvane/KVRAdminDatabase.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRConflictManager.h"
#include "corvane/KVRDataManager.h"
#include "logging/StoreliftLog.h"
#include "upgrade/WipeProgress.h"

namespace {

constexpr int kRefreshSyncMode = 3;
constinit const WbString kIdNumberKey{WbString::Literal{u"_idNumber"}};

// Only another run on the same store makes this one wait.
bool lockedForThisRun(const DataDirectoryLock& lock, const Store& store) {
  switch (lock.outcome()) {
    case DataDirectoryLock::Outcome::Held:
      return true;
    case DataDirectoryLock::Outcome::OwnedByAnotherAccount:
      STORELIFT_LOG(kLogError, "Corvane backing store directory %@ owned by an incorrect user: %@",
                    store.root(), WbAccountNameForID(lock.owner()));
      return false;
    case DataDirectoryLock::Outcome::Failed:
      STORELIFT_LOG(kLogError, "Can't lock Corvane data directory %@: %s", store.root(),
                    std::strerror(lock.error()));
      return false;
    case DataDirectoryLock::Outcome::TimedOut:
      STORELIFT_LOG(kLogError,
                    "Another storelift run still works on %@; gave up waiting, nothing changed",
                    store.root());
      return false;
    case DataDirectoryLock::Outcome::Stopped:
      // Said by the caller, which ends the run as a stop.
      return false;
  }
  return false;
}

void logUnderStorelift(int level, const WbString& format, std::span<const WbFormatArg> arguments) {
  if (_KVRLogLevel <= level) _KVRVLog(WbString("Storelift"), level, format, arguments);
}

}  // namespace

RunEffects::Locking RealRunEffects::lock(Store& store, const DataDirectoryLock::Waiting& waiting) {
  lock_.emplace(DataDirectoryLock::acquire(store, files_, waiting));
  if (lock_->outcome() == DataDirectoryLock::Outcome::Stopped) return Locking::Stopped;
  if (!lockedForThisRun(*lock_, store)) return Locking::Refused;
  // From here on the store is the directory locked, whatever its path comes
  // to name.
  store.workThrough(lock_->directory());
  return Locking::Held;
}

void RealRunEffects::reportError(const WbString& format, std::span<const WbFormatArg> arguments) {
  logUnderStorelift(kLogError, format, arguments);
}

void RealRunEffects::reportWarning(const WbString& format, std::span<const WbFormatArg> arguments) {
  logUnderStorelift(kLogWarning, format, arguments);
}

WhackResult RealRunEffects::whack(const Store& store, WhackKind kind, WipeTally& tally) {
  const WipeProgress progress(tally, store.root());
  return whackDataDirectory(store, files_, kind, tally);
}

bool RealRunEffects::writeVersion(const Store& store, SchemaVersion version,
                                  const StoredVersion& replaced) {
  return writeStoredVersion(store, version, replaced);
}

// The database of the directory the run holds, whatever the path names by
// now; the check may roll a hot journal back in.
KVRDatabaseVerdict RealRunEffects::checkAdminDatabase(const Store& store) {
  return _KVRCheckAdminDatabaseInDirectory(store.directory());
}

void RealRunEffects::warnAdminDatabaseDamaged(const KVRDatabaseVerdict& /*verdict*/) {
  STORELIFT_LOG_LOWER_CASE(kLogWarning, "Admin database corrupted. Resetting data directory.");
}

void RealRunEffects::updateConflictCount(const Store& store) {
  KVRConflictManager conflictManager(store.directory(), 0);
  conflictManager.updateCountFile();
}

void RealRunEffects::postNotification(const WbString& name, const WbString* object) {
  WbDistributedNotificationCenter::defaultCenter().postNotificationName(name, object, nullptr, 0);
}

void RealRunEffects::postConflictsChanged() {
  KVRConflictManager::postConflictsChangedDistributedNotification();
}

// The database in the directory the run holds, even once its path names
// another store.
std::unique_ptr<KVRDataManager> RealRunEffects::openDataManager(const Store& store) {
  return std::make_unique<KVRDataManager>(store.directory());
}

// The identifier is decoded only for the trace, when it is written.
void RealRunEffects::unregisterClient(KVRDataManager& manager, const KVRClient& client) {
  manager.unregisterClient(client);
  STORELIFT_LOG(kLogTrace, "Unregistering client with Id: %@", client.clientId());
}

// Every state to the refresh mode and every client a new id number in rowid
// order, with its change noted; no object is made per row.
bool RealRunEffects::refreshEveryClient(KVRDataManager& manager) {
  return manager.markEveryClient(kRefreshSyncMode, kIdNumberKey);
}

void RealRunEffects::importClients(KVRAdminDatabase& database, const Store& /*store*/,
                                   std::span<const KVRClient* const> clients,
                                   std::uint32_t generation) {
  // A failed client ends the whole import, so the clients need no
  // savepoint each.
  database.beginAllOrNothingTransaction();
  for (const KVRClient* client : clients) database.addClient(*client);
  database.setSyncGeneration(generation);
  database.commitTransaction();
}

void RealRunEffects::importClients(KVRAdminDatabase& database, const Store& /*store*/,
                                   const PlainAdminArchive& archive) {
  database.beginAllOrNothingTransaction();
  for (const PlainAdminArchive::Client& client : archive.clients) {
    database.addClient(client.clientId, client.displayName,
                       std::span(archive.states).subspan(client.firstState, client.stateCount));
  }
  database.setSyncGeneration(archive.syncGeneration);
  database.commitTransaction();
}

// In the segment directory just made, not at its path, which another process
// may by now have led out of the store.
void RealRunEffects::createTruthSegments(KVRDataManager& manager, const Store& /*store*/,
                                         const std::optional<WbDirectoryHandle>& made) {
  if (made) manager.createTruthSegmentsIfNecessaryInDirectory(*made, files_);
}
