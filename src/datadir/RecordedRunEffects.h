#pragma once

#include "datadir/DryRunRecorder.h"
#include "datadir/RunEffects.h"

// The dry run's effects: each is recorded in the recorder, which is also the
// run's file manager, in the order the run would take them, and nothing is
// changed or told to anyone. What an effect would read first (the admin
// database, the conflicts to count) is read without a write, by the path,
// since a dry run holds no lock on the directory.
class RecordedRunEffects final : public RunEffects {
 public:
  explicit RecordedRunEffects(WbFileManager& disk) : recorder_(disk) {}

  [[nodiscard]] DryRunRecorder& recorder() { return recorder_; }
  [[nodiscard]] const DryRunRecorder& recorder() const { return recorder_; }

  WbFileManager& files() override { return recorder_; }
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
  // The first read of the admin database rolls a hot journal beside it back
  // and removes it.
  void planHotJournalRollback(const Store& store);

  DryRunRecorder recorder_;
};
