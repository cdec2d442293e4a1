#pragma once

#include <optional>

#include "datadir/DataDirectoryLock.h"
#include "datadir/RunEffects.h"

// A run's effects as they happen: the lock taken and held for the rest of
// the process, the lines logged, the files written, the sync server told,
// the admin database changed in the directory the run holds.
class RealRunEffects final : public RunEffects {
 public:
  explicit RealRunEffects(WbFileManager& files) : files_(files) {}

  WbFileManager& files() override { return files_; }
  Locking lock(Store& store, const DataDirectoryLock::Waiting& waiting) override;
  void reportError(const WbString& format, std::span<const WbFormatArg> arguments) override;
  void reportWarning(const WbString& format, std::span<const WbFormatArg> arguments) override;
  WhackResult whack(const Store& store, WhackKind kind, WipeTally& tally) override;
  bool writeVersion(const Store& store, SchemaVersion version,
                    const StoredVersion& replaced) override;
  KVRDatabaseVerdict checkAdminDatabase(const Store& store) override;
  void warnAdminDatabaseDamaged(const KVRDatabaseVerdict& verdict) override;
  void updateConflictCount(const Store& store) override;
  void postNotification(const WbString& name, const WbString* object) override;
  void postConflictsChanged() override;
  std::unique_ptr<KVRDataManager> openDataManager(const Store& store) override;
  void unregisterClient(KVRDataManager& manager, const KVRClient& client) override;
  [[nodiscard]] bool refreshEveryClient(KVRDataManager& manager) override;
  void importClients(KVRAdminDatabase& database, const Store& store,
                     const PlainAdminArchive& archive) override;
  void importClients(KVRAdminDatabase& database, const Store& store,
                     std::span<const KVRClient* const> clients, std::uint32_t generation) override;
  void createTruthSegments(KVRDataManager& manager, const Store& store,
                           const std::optional<WbDirectoryHandle>& made) override;

 private:
  WbFileManager& files_;
  // Held until the process ends.
  std::optional<DataDirectoryLock> lock_;
};
