#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/WbDirectoryHandle.h"
#include "base/WbFileManager.h"
#include "base/WbFormatArg.h"
#include "base/WbString.h"
#include "corvane/KVRDatabaseCheck.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/SchemaVersion.h"
#include "datadir/Store.h"
#include "datadir/VersionFile.h"
#include "datadir/WhackDataDirectory.h"

class KVRAdminDatabase;
class KVRClient;
class KVRDataManager;
struct PlainAdminArchive;

// What a run does to the world past its file manager: the lock, the log
// lines, the wipe's progress, the atomic writes, the notifications and the
// changes to the admin database. The steps of a run call these and never
// ask which kind of run they are in; the store request chooses the
// implementation once: the real one (upgrade/RealRunEffects), or the dry
// run's record (RecordedRunEffects), whose file manager records too.
class RunEffects {
 public:
  RunEffects() = default;
  RunEffects(const RunEffects&) = delete;
  RunEffects& operator=(const RunEffects&) = delete;
  virtual ~RunEffects() = default;

  // The file manager the run's steps change the store through.
  [[nodiscard]] virtual WbFileManager& files() = 0;

  // Takes the store's lock for the rest of the process; from then on the
  // store works through the locked directory. Refused: the run must not go
  // on, and the reason is logged.
  enum class Locking { Held, Stopped, Refused };
  [[nodiscard]] virtual Locking lock(Store& store, const DataDirectoryLock::Waiting& waiting) = 0;

  // The run's error and warning lines, as the format and its arguments.
  virtual void reportError(const WbString& format, std::span<const WbFormatArg> arguments) = 0;
  virtual void reportWarning(const WbString& format, std::span<const WbFormatArg> arguments) = 0;

  // A whack of the store through files(), with its progress shown to
  // whoever watches the run.
  [[nodiscard]] virtual WhackResult whack(const Store& store, WhackKind kind, WipeTally& tally) = 0;

  // Records the version atomically; NO, with errno set, when it could not.
  [[nodiscard]] virtual bool writeVersion(const Store& store, SchemaVersion version,
                                          const StoredVersion& replaced) = 0;

  // The reset's look at the admin database, with what that look does to a
  // hot journal beside it, and the line that tells of a damaged one.
  [[nodiscard]] virtual KVRDatabaseVerdict checkAdminDatabase(const Store& store) = 0;
  virtual void warnAdminDatabaseDamaged(const KVRDatabaseVerdict& verdict) = 0;

  // conflict.count rewritten atomically from the admin database.
  virtual void updateConflictCount(const Store& store) = 0;
  // A distributed notification to the sync server; object may be null.
  virtual void postNotification(const WbString& name, const WbString* object) = 0;
  // The framework's own word to other processes that the conflicts changed.
  virtual void postConflictsChanged() = 0;

  // The store's admin database, for the client passes and the loads; null
  // only when the run's own changes have left no database there.
  [[nodiscard]] virtual std::unique_ptr<KVRDataManager> openDataManager(const Store& store) = 0;
  // One of the manager's clients, from its current list.
  virtual void unregisterClient(KVRDataManager& manager, const KVRClient& client) = 0;
  // Sends every client of the manager's database into a refresh, under id
  // numbers counting from 1 in rowid order, in one transaction. NO,
  // touching nothing, when there is no admin database (as its load answers).
  [[nodiscard]] virtual bool refreshEveryClient(KVRDataManager& manager) = 0;
  // The old archive's clients and sync generation, in one transaction.
  virtual void importClients(KVRAdminDatabase& database, const Store& store,
                             std::span<const KVRClient* const> clients,
                             std::uint32_t generation) = 0;
  // The same for an archive read as plain rows.
  virtual void importClients(KVRAdminDatabase& database, const Store& store,
                             const PlainAdminArchive& archive) = 0;
  // The truth segments the data classes lack, in the segment directories
  // just made (made: the open directory of them, when it could be opened).
  virtual void createTruthSegments(KVRDataManager& manager, const Store& store,
                                   const std::optional<WbDirectoryHandle>& made) = 0;
};
