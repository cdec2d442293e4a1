#include "datadir/RecordedRunEffects.h"

#include "admin/PlainAdminArchive.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRConflictManager.h"
#include "corvane/KVRDataManager.h"
#include "datadir/PathGuards.h"

RunEffects::Locking RecordedRunEffects::lock(Store& store,
                                             const DataDirectoryLock::Waiting& /*waiting*/) {
  // The lock's one change: it makes a missing data directory, with its
  // parents, before it locks it.
  (void)ensureDirectoryExists(recorder_, store.root());
  return Locking::Held;
}

// The run's error line is the reason it would fail.
void RecordedRunEffects::reportError(const WbString& format,
                                     std::span<const WbFormatArg> arguments) {
  recorder_.planFailure(WbString::stringWithFormatArguments(format, arguments));
}

void RecordedRunEffects::reportWarning(const WbString& format,
                                       std::span<const WbFormatArg> arguments) {
  recorder_.planWarning(WbString::stringWithFormatArguments(format, arguments));
}

// Removing nothing, it has no progress to show.
WhackResult RecordedRunEffects::whack(const Store& store, WhackKind kind, WipeTally& tally) {
  return whackDataDirectory(store, recorder_, kind, tally);
}

bool RecordedRunEffects::writeVersion(const Store& store, SchemaVersion version,
                                      const StoredVersion& /*replaced*/) {
  recorder_.planWrite(store.path(store_names::kVersionFile),
                      WbString::stringWithFormat("%ld", version));
  return true;
}

KVRDatabaseVerdict RecordedRunEffects::checkAdminDatabase(const Store& store) {
  KVRDatabaseVerdict verdict =
      _KVRCheckAdminDatabaseAtPathReadOnly(store.path(store_names::kAdminDatabase));
  // A database that could not be judged ends the run before the check's
  // open could roll anything back.
  if (verdict.condition != KVRDatabaseVerdict::Condition::Unknown) planHotJournalRollback(store);
  return verdict;
}

void RecordedRunEffects::warnAdminDatabaseDamaged(const KVRDatabaseVerdict& verdict) {
  recorder_.planWarning(WbString::stringWithFormat(
      "Admin database corrupted. Resetting data directory. (%@)", verdict.reason));
}

void RecordedRunEffects::updateConflictCount(const Store& store) {
  planHotJournalRollback(store);
  const KVRConflictManager conflictManager(store.directory(), 0);
  recorder_.planWrite(
      store.path(store_names::kConflictCount),
      WbString::stringWithFormat(
          "%lld", static_cast<long long>(conflictManager.unresolvedConflictCountReadOnly())));
}

void RecordedRunEffects::postNotification(const WbString& name, const WbString* /*object*/) {
  recorder_.planNotification(name);
}

void RecordedRunEffects::postConflictsChanged() {
  recorder_.planNotification(KVRConflictsChangedNotification);
}

// Read-only and without the lock, at whatever the path names. The wipe
// before a pass may have taken the database in the record; the one still on
// disk is then not the run's.
std::unique_ptr<KVRDataManager> RecordedRunEffects::openDataManager(const Store& store) {
  if (!recorder_.entryIsPresent(store.path(store_names::kAdminDatabase))) return nullptr;
  return std::make_unique<KVRDataManager>(store.root(), KVRDataManager::Access::ReadOnly);
}

void RecordedRunEffects::unregisterClient(KVRDataManager& /*manager*/, const KVRClient& client) {
  recorder_.planUnregisterClient(client.clientId());
}

bool RecordedRunEffects::refreshEveryClient(KVRDataManager& manager) {
  if (!manager.loadAdminDatabaseWithoutNotifications()) return false;
  manager.disableFlush();
  for (const auto& client : manager.allClients()) recorder_.planRefreshClient(client->clientId());
  manager.enableFlush();
  return true;
}

void RecordedRunEffects::importClients(KVRAdminDatabase& /*database*/, const Store& store,
                                       std::span<const KVRClient* const> clients,
                                       std::uint32_t /*generation*/) {
  recorder_.planImport(store.path(store_names::kOldAdminArchive),
                       store.path(store_names::kAdminDatabase), clients.size());
}

void RecordedRunEffects::importClients(KVRAdminDatabase& /*database*/, const Store& store,
                                       const PlainAdminArchive& archive) {
  recorder_.planImport(store.path(store_names::kOldAdminArchive),
                       store.path(store_names::kAdminDatabase), archive.clients.size());
}

// Each segment's directory was made just before, in the record, under the
// same names.
void RecordedRunEffects::createTruthSegments(KVRDataManager& manager, const Store& store,
                                             const std::optional<WbDirectoryHandle>& /*made*/) {
  for (const WbString& segment : manager.missingTruthSegmentsInDirectory(
           store.path(store_names::kTruthSegments), recorder_)) {
    (void)recorder_.createFileAtPath(segment, nullptr, nullptr);
  }
}

void RecordedRunEffects::planHotJournalRollback(const Store& store) {
  const WbString adminDatabase = store.path(store_names::kAdminDatabase);
  if (recorder_.entryIsPresent(adminDatabase) && _KVRDatabaseAtPathHasHotJournal(adminDatabase)) {
    (void)recorder_.removeItemAt(store.directory(),
                                 storeEntry(store_names::kAdminDatabaseCompanions[0]), nullptr);
  }
}
